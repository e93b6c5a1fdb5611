// The dialog base: placement at creation, the pseudo-maximise and restore of the title bar,
// closing through "TitleShut" and CanClose, Escape, moving by the caption, and the task
// helper's completions reaching the window.
#include "dialogbase.h"
#include "globals.h"

#include <ui/button.h>
#include <ui/screen_metrics.h>
#include <ui/testing/ui_test_kit.h>

#include <win/sync.h>

#include <gtest/gtest.h>

#include <functional>

using namespace DuiLib;

namespace {

// A dialog on the test skin 9901, whose title bar has every title button and an extra one.
class TitledDialog : public DialogBase {
public:
  TitledDialog() : DialogBase(3000, 9901) {}
  // The tests change this while the dialog runs: 0 lets the title bar close it, -1 keeps it open.
  int canClose = 0;
  int CanClose() override { return canClose; }
  // Gives the tests access to the dialog's own task helper; a positive result means that the task
  // was accepted.
  int PostTask(WindowTask::Work work, WindowTask::Done done) {
    return m_task.Post(0, std::move(work), std::move(done));
  }

protected:
  // Sets up the title bar after the base initialisation and passes the base's result on unchanged.
  LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override {
    LRESULT result = DialogBase::OnInitDialog(uMsg, wParam, lParam, bHandled);
    InitTitleBar("TitleHelp");
    return result;
  }
};

bool SameRect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The dialog reads global state for its placement and its greeting, so both globals are set before
// each test and cleared after it.
class DialogBaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    kit = std::make_unique<uitest::UiTestKit>();
    g_bMaximized = 0;
    g_strUserName = "张老师";
  }
  void TearDown() override {
    kit.reset();
    g_bMaximized = 0;
    g_strUserName.clear();
  }
  // Runs the dialog modally with `inside` called in its loop; the modal result.
  int RunWith(TitledDialog &dialog, std::function<void(TitledDialog &)> inside) {
    // The steps are copied into the callback, but the dialog is held by reference; that works
    // because DoModal blocks until the dialog has ended.
    kit->OnModal([&dialog, inside](CWindowWnd &) { inside(dialog); });
    return dialog.DoModal(nullptr);
  }
  CControlUI *Find(TitledDialog &dialog, const char *name) {
    return dialog.GetPaintManager()->FindControl(name);
  }

  std::unique_ptr<uitest::UiTestKit> kit;
};

} // namespace

TEST_F(DialogBaseTest, TitleMaxFillsTheWorkAreaAndTitleRestGoesBackToTheCentredRectangle) {
  TitledDialog dialog;
  int result = RunWith(dialog, [&](TitledDialog &d) {
    RECT work = GetWorkArea();
    // Kept from before the maximise click, so the restored window can be compared with the
    // original rectangle.
    const RECT centred = d.GetRestoreRect();
    EXPECT_EQ(centred.right - centred.left, 600);
    // One pixel of tolerance absorbs the rounding when an odd sum is halved.
    EXPECT_NEAR((centred.left + centred.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_TRUE(SameRect(d.GetWindowRect(), centred));
    EXPECT_TRUE(Find(d, "TitleMax")->IsVisible());
    EXPECT_FALSE(Find(d, "TitleRest")->IsVisible());
    EXPECT_EQ(Find(d, "TitleUser")->GetText(), "欢迎您，张老师");

    kit->Click(Find(d, "TitleMax"));
    EXPECT_EQ(g_bMaximized, 1);
    EXPECT_TRUE(SameRect(d.GetWindowRect(), work));
    EXPECT_FALSE(d.GetHostWidget()->isMaximized()) << "filled, not maximised by the system";
    EXPECT_FALSE(Find(d, "TitleMax")->IsVisible());
    EXPECT_TRUE(Find(d, "TitleRest")->IsVisible());
    // The paint manager must have followed the new size too, or the controls would still be laid
    // out for the old width of 600.
    EXPECT_EQ(d.GetPaintManager()->GetClientSize().cx, work.right - work.left);

    kit->Click(Find(d, "TitleRest"));
    EXPECT_EQ(g_bMaximized, 0);
    EXPECT_TRUE(SameRect(d.GetWindowRect(), centred));
    EXPECT_TRUE(Find(d, "TitleMax")->IsVisible());
    EXPECT_FALSE(Find(d, "TitleRest")->IsVisible());

    kit->Click(Find(d, "TitleHelp")); // the extra button does nothing
    EXPECT_TRUE(IsWindow(d.GetHWND()));
    kit->Click(Find(d, "TitleShut"));
  });
  EXPECT_EQ(result, 0) << "closed by the title bar";
}

TEST_F(DialogBaseTest, AMaximisedClientOpensOnTheWorkAreaButKeepsTheCentredRestoreRectangle) {
  // Set before the dialog is created, because its opening placement depends on it.
  g_bMaximized = 1;
  TitledDialog dialog;
  RunWith(dialog, [&](TitledDialog &d) {
    EXPECT_TRUE(SameRect(d.GetWindowRect(), GetWorkArea()));
    // The window fills the work area, yet the restore rectangle keeps the width of 600 that
    // TitleRest goes back to.
    EXPECT_EQ(d.GetRestoreRect().right - d.GetRestoreRect().left, 600);
    EXPECT_TRUE(Find(d, "TitleRest")->IsVisible());
    EXPECT_FALSE(Find(d, "TitleMax")->IsVisible());
    kit->Click(Find(d, "TitleRest"));
    EXPECT_TRUE(SameRect(d.GetWindowRect(), d.GetRestoreRect()));
    d.Close(0);
  });
}

TEST_F(DialogBaseTest, EscapeNeverClosesAndCanCloseMayKeepTheWindowOpen) {
  TitledDialog dialog;
  dialog.canClose = -1;
  int result = RunWith(dialog, [&](TitledDialog &d) {
    kit->SendKey(d, VK_ESCAPE);
    // Typing first means that the second Escape arrives after an edit has been in use, where the
    // key could be handled differently.
    kit->Type(static_cast<CEditUI *>(Find(d, "EditAny")), "abc");
    kit->SendKey(d, VK_ESCAPE);
    EXPECT_TRUE(IsWindow(d.GetHWND())) << "Escape does not close";
    kit->Click(Find(d, "TitleShut"));
    EXPECT_TRUE(IsWindow(d.GetHWND())) << "CanClose said no";
    d.canClose = 0;
    kit->Click(Find(d, "TitleMin"));
    EXPECT_TRUE(d.IsMinimized());
    // Close is called directly here with a value of its own, which DoModal hands back; closing by
    // the title bar gave 0 in the first test.
    d.Close(7);
  });
  EXPECT_EQ(result, 7) << "the value given to Close";
}

TEST_F(DialogBaseTest, DraggingTheCaptionMovesTheDialog) {
  TitledDialog dialog;
  RunWith(dialog, [&](TitledDialog &d) {
    RECT before = d.GetWindowRect();
    // The point lies in the caption, and the offsets are relative: 30 to the left and 45 down.
    kit->Drag(d, POINT{40, 20}, -30, 45);
    RECT after = d.GetWindowRect();
    EXPECT_EQ(after.left, before.left - 30);
    EXPECT_EQ(after.top, before.top + 45);
    d.Close(0);
  });
}

TEST_F(DialogBaseTest, TaskCompletionsReachTheDialogThroughItsTaskHelper) {
  TitledDialog dialog;
  std::vector<int> done;
  RunWith(dialog, [&](TitledDialog &d) {
    ASSERT_GT(d.PostTask([](int) { return 5; }, [&](int, int result) { done.push_back(result); }),
              0);
    // Pumps for up to 200 rounds with 5 ms pauses, about a second, and stops as soon as the
    // completion has stored its result.
    for (int round = 0; round < 200 && done.empty(); ++round) {
      kit->PumpUntilIdle();
      Sleep(5);
    }
    // Closes even if no completion came, so the modal loop ends and the comparison below reports
    // the failure.
    d.Close(0);
  });
  EXPECT_EQ(done, std::vector<int>{5});
}
