// The window frame a frameless toolkit window draws for itself: moving by the caption,
// resizing by the sizebox, geometry and topmost, child windows over their owner, the
// WM_INITDIALOG hook, system commands, and pictures named by path.
#include "ui_fixture.h"

#include <ui/button.h>
#include <ui/screen_metrics.h>

#include <win/message_queue.h>
#include <win/window.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QWidget>

using namespace DuiLib;

namespace {

// The title row is as high as the caption, 30, and its button fills x from 270 to 300. The sizebox
// takes the outer 4 pixels on each side. The drag points in the tests rest on these numbers.
const char *kFramedSkin = R"(<Window size="300,200" caption="0,0,0,30" sizebox="4,4,4,4">
  <VerticalLayout><HorizontalLayout height="30">
    <Label name="Title" text="标题"/><Button name="Shut" text="x" width="30"/>
  </HorizontalLayout><Label name="Body"/></VerticalLayout></Window>)";

// Records the order of creation, WM_INITDIALOG and the first show.
class HookedDialog : public WindowImplBase {
public:
  std::vector<std::string> events;

protected:
  LPCTSTR GetWindowClassName() const override { return _T("HookedDialog"); }
  CDuiString GetSkinFile() override { return kFramedSkin; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // Looking up a control of the skin shows whether the content already exists when the message
    // arrives.
    if (uMsg == WM_INITDIALOG)
      events.push_back(m_PaintManager.FindControl("Title") ? "initdialog:built" : "initdialog");
    // wParam is zero when a window is being hidden, so hiding is not recorded.
    if (uMsg == WM_SHOWWINDOW && wParam)
      events.push_back("show");
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  }
};

// A child window: covers its owner, refuses every system command.
class CoverWindow : public WindowImplBase {
protected:
  LPCTSTR GetWindowClassName() const override { return _T("CoverWindow"); }
  CDuiString GetSkinFile() override {
    return R"(<Window size="300,200"><Button name="Close" text="关闭"/></Window>)";
  }
  void OnFinalMessage(HWND hWnd) override {
    WindowImplBase::OnFinalMessage(hWnd);
    // Comes last, because no member may be touched afterwards. It also means that the object must
    // be created with new.
    delete this;
  }
};

} // namespace

TEST_F(UiTest, DraggingTheCaptionMovesTheWindowButNotOverItsButtons) {
  auto window = kit->Open(kFramedSkin);
  // A known starting rectangle makes the results below exact. The four numbers are left, top,
  // width and height.
  window->MoveWindow(100, 100, 300, 200);
  kit->PumpUntilIdle();
  // The point lies in the caption beside the button, so the window moves from 100,100 by 40,25 to
  // 140,125.
  kit->Drag(*window, POINT{60, 15}, 40, 25);
  RECT rc = window->GetWindowRect();
  EXPECT_EQ(rc.left, 140);
  EXPECT_EQ(rc.top, 125);
  EXPECT_EQ(rc.right - rc.left, 300) << "a move keeps the size";

  window->notifications.clear();
  // At x 285 the press is inside the caption's area but on the button, and the button wins.
  kit->Drag(*window, POINT{285, 15}, 40, 25);
  EXPECT_EQ(window->GetWindowRect().left, 140) << "a press on a title button is the button's";
  // There is no click in the list: the drag ends at 325,40, away from the button.
  EXPECT_EQ(window->Kinds(), std::vector<std::string>{"setfocus:Shut"})
      << "the button got the press";

  kit->Drag(*window, POINT{150, 100}, 40, 25);
  EXPECT_EQ(window->GetWindowRect().left, 140) << "the body is not the caption";
}

TEST_F(UiTest, DraggingTheSizeboxResizesFromThatEdge) {
  auto window = kit->Open(kFramedSkin);
  window->MoveWindow(100, 100, 300, 200);
  kit->PumpUntilIdle();
  // 298 and 198 lie within the last 4 pixels of both directions, so width and height change
  // together: 300 + 50 and 200 + 30.
  kit->Drag(*window, POINT{298, 198}, 50, 30); // bottom-right corner
  RECT rc = window->GetWindowRect();
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.right - rc.left, 350);
  EXPECT_EQ(rc.bottom - rc.top, 230);
  // The left edge moves from 100 to 120 while the right one stays at 100 + 350 = 450, which leaves
  // a width of 330.
  kit->Drag(*window, POINT{1, 100}, 20, 0); // left edge
  rc = window->GetWindowRect();
  EXPECT_EQ(rc.left, 120);
  EXPECT_EQ(rc.right, 450) << "the right edge stays";
  EXPECT_EQ(window->GetPaintManager()->GetClientSize().cx, 330) << "the content follows";
}

TEST_F(UiTest, GeometryTopmostMinimiseAndWorkArea) {
  auto window = kit->Open(kFramedSkin);
  // This overload takes edges, not a size: the bottom is 320, where a height of 320 would have
  // ended at 340.
  window->MoveWindow(MakeRect(10, 20, 410, 320));
  kit->PumpUntilIdle();
  RECT rc = window->GetWindowRect();
  EXPECT_EQ(rc.left, 10);
  EXPECT_EQ(rc.bottom, 320);
  // Qt hides a window when its flags change, so the test also checks that it is still visible.
  window->SetTopmost(true);
  EXPECT_TRUE(window->IsTopmost());
  EXPECT_TRUE(window->GetHostWidget()->isVisible()) << "still shown after the flag changed";
  window->SetTopmost(false);
  EXPECT_FALSE(window->IsTopmost());
  // SendMessage returns after the window has dealt with the command, so no pump is needed before
  // the check.
  SendMessage(window->GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(window->IsMinimized());
  window->Restore();
  EXPECT_FALSE(window->IsMinimized());

  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_GT(work.right - work.left, 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), work.right - work.left);
  // The two heights may be equal, as no panel has to take room from the screen.
  EXPECT_GE(GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CYFULLSCREEN));
}

TEST_F(UiTest, InitDialogRunsAfterTheContentIsBuiltAndBeforeTheFirstShow) {
  // Can live on the stack, because this class does not delete itself on its final message.
  HookedDialog dialog;
  ASSERT_TRUE(dialog.CreateDialogWindow(nullptr, "dialog", UI_WNDSTYLE_FRAME, 0));
  kit->PumpUntilIdle();
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"initdialog:built", "show"}));
  dialog.ShowWindow(false);
}

TEST_F(UiTest, ChildWindowCoversItsOwnerAndItsModalRunLeavesTheOwnerEnabled) {
  auto owner = kit->Open(kFramedSkin);
  auto *cover = new CoverWindow;
  ASSERT_TRUE(cover->Create(owner->GetHWND(), "cover", WS_CHILD, 0));
  QWidget *coverWidget = cover->GetHostWidget();
  EXPECT_EQ(coverWidget->parentWidget(), owner->GetHostWidget());
  EXPECT_EQ(coverWidget->pos(), QPoint(0, 0));
  // Registered beforehand, because the callback runs inside ShowModal. The owner has to stay
  // enabled: the cover's widget is its child, and Qt disables children together with their parent.
  kit->OnModal([&](CWindowWnd &window) {
    EXPECT_TRUE(IsWindowEnabled(owner->GetHWND()));
    EXPECT_TRUE(coverWidget->isVisible());
    EXPECT_TRUE(coverWidget->isEnabled());
    // The widget under the point belongs to the owner's top-level window, so the cover did not
    // open as a window of its own.
    EXPECT_EQ(owner->GetHostWidget()->childAt(150, 100)->window(), owner->GetHostWidget());
    window.Close(3);
  });
  // The value passed to Close comes back here. The cover deletes itself on its final message, so
  // its pointer is not used after this.
  EXPECT_EQ(cover->ShowModal(), 3u);
}

TEST_F(UiTest, WindowSystemCloseGoesThroughTheSystemCommand) {
  auto window = kit->Open(kFramedSkin);
  // Taken first, because the handle is checked after the window has closed.
  HWND hwnd = window->GetHWND();
  window->GetHostWidget()->close(); // the window manager's close button, Alt+F4
  kit->PumpUntilIdle();
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(UiTest, PicturesNamedByPathAreFoundBesideTheProgram) {
  const QString folder = QCoreApplication::applicationDirPath() + "/image-beside-test";
  QDir().mkpath(folder);
  QImage picture(4, 3, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(folder + "/tip.png"));
  // Rules out the skin folder, so the picture can be found beside the program alone. The path is
  // static, and UiTest::SetUp sets it again for the next test.
  DuiLib::CPaintManagerUI::SetResourcePath("/nonexistent-skin-folder");
  auto window = kit->Open(kFramedSkin);
  // The name uses a backslash, and the lookup has to accept it on this platform too.
  const QImage *found = window->GetPaintManager()->GetImage("image-beside-test\\tip.png");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->size(), QSize(4, 3));
  EXPECT_EQ(window->GetPaintManager()->GetImage("image-beside-test\\none.png"), nullptr);
  QDir(folder).removeRecursively();
}
