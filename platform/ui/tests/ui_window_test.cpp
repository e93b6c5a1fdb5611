// Toolkit windows: "windowinit", modal runs and self-deletion, the pre-message filter,
// message boxes through the platform provider, no-activation pop-ups and cursors.
#include "ui_fixture.h"

#include <ui/button.h>
#include <ui/cursor.h>
#include <ui/foreground.h>
#include <ui/popup_style.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <win/desktop.h>
#include <win/window.h>

using namespace DuiLib;

namespace {

const char *kDialogSkin = R"(<Window size="300,200"><VerticalLayout>
  <Button name="ButtonOK" text="OK" height="30"/><Button name="ButtonCancel" height="30"/>
</VerticalLayout></Window>)";

// A dialog as the programs write them: heap-allocated, runs modally, deletes itself.
class CountedDialog : public WindowImplBase {
public:
  // Static, because the dialog is already gone when the tests read the counts.
  static int deletions;
  static int inits;
  ~CountedDialog() override { ++deletions; }
  void OnFinalMessage(HWND hWnd) override {
    WindowImplBase::OnFinalMessage(hWnd);
    // Runs after the base class has finished with the window. Nothing may use the object from here
    // on, so the tests keep no use of the pointer after ShowModal.
    delete this;
  }
  // The argument of Close becomes the result of ShowModal, so a 6 shows that the button ended the
  // run.
  void OnOk(TNotifyUI &) { Close(6); }
  void InitWindow() override { ++inits; }
  DUI_DECLARE_MESSAGE_MAP()

protected:
  LPCTSTR GetWindowClassName() const override { return _T("CountedDialog"); }
  CDuiString GetSkinFile() override { return kDialogSkin; }
};
int CountedDialog::deletions = 0;
int CountedDialog::inits = 0;

// Sends a click on the control named ButtonOK to OnOk. ButtonCancel has no entry here.
DUI_BEGIN_MESSAGE_MAP(CountedDialog, CNotifyPump)
DUI_ON_CLICK_CTRNAME("ButtonOK", CountedDialog::OnOk)
DUI_END_MESSAGE_MAP()

} // namespace

class WindowTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    // The counters outlive each test, so they start from zero every time.
    CountedDialog::deletions = 0;
    CountedDialog::inits = 0;
  }
};

TEST_F(WindowTest, WindowInitArrivesOnceAfterTheFirstShow) {
  // Built by hand and not through kit->Open, because the window must stay hidden at first.
  auto window = std::make_unique<uitest::SkinWindow>(kDialogSkin);
  ASSERT_TRUE(window->Create(nullptr, "hidden", 0, 0));
  kit->PumpUntilIdle();
  EXPECT_TRUE(window->notifications.empty()) << "no windowinit before the window is shown";
  window->ShowWindow(true);
  kit->PumpUntilIdle();
  // Hiding and showing again would bring a second "windowinit" if it were tied to every show.
  window->ShowWindow(false);
  window->ShowWindow(true);
  kit->PumpUntilIdle();
  ASSERT_EQ(window->Kinds(), std::vector<std::string>{"windowinit:"});
  EXPECT_TRUE(window->GetPaintManager()->IsFirstLayoutDone());
}

TEST_F(WindowTest, ModalDialogClosedByTheTestReturnsItsResultAndDeletesItselfOnce) {
  // Has to be set before ShowModal, which does not return until the dialog is closed.
  kit->OnModal([](CWindowWnd &window) { window.Close(42); });
  auto *dialog = new CountedDialog;
  ASSERT_TRUE(dialog->Create(nullptr, "dialog", UI_WNDSTYLE_DIALOG, 0));
  EXPECT_EQ(dialog->ShowModal(), 42u);
  EXPECT_EQ(CountedDialog::deletions, 1);
  // A second deletion could still be waiting in the queue, so the count is checked again after
  // pumping.
  kit->PumpUntilIdle();
  EXPECT_EQ(CountedDialog::deletions, 1);
  EXPECT_EQ(CountedDialog::inits, 1);
}

TEST_F(WindowTest, ModalDialogAnsweredByClickingItsButton) {
  auto owner = kit->Open(kDialogSkin);
  HWND ownerHandle = owner->GetHWND();
  kit->OnModal([this, ownerHandle](CWindowWnd &window) {
    // The cast holds because the one modal run in this test is that of a CountedDialog.
    auto &dialog = static_cast<CountedDialog &>(window);
    EXPECT_FALSE(IsWindowEnabled(ownerHandle)) << "the owner is disabled while the dialog runs";
    // The click travels through the message map to OnOk, which closes with 6 and so lets ShowModal
    // return.
    kit->Click(kit->Find<CButtonUI>(dialog, "ButtonOK"));
  });
  auto *dialog = new CountedDialog;
  // Passing the owner here is what ties the two windows: it is disabled for the modal run and
  // enabled again afterwards.
  ASSERT_TRUE(dialog->Create(owner->GetHWND(), "dialog", UI_WNDSTYLE_DIALOG, 0));
  EXPECT_EQ(dialog->ShowModal(), 6u);
  EXPECT_EQ(CountedDialog::deletions, 1);
  EXPECT_TRUE(IsWindowEnabled(owner->GetHWND())) << "the owner is enabled again";
}

TEST_F(WindowTest, EscapeGoesThroughThePreFilterAndClosesTheWindow) {
  auto window = kit->Open(kDialogSkin);
  HWND hwnd = window->GetHWND();
  // SendKey returns whether the key was consumed before it reached a control.
  EXPECT_FALSE(kit->SendKey(*window, VK_RETURN)) << "Enter is left to the controls";
  EXPECT_TRUE(kit->SendKey(*window, VK_ESCAPE));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, PreFilterSeesKeysBeforeTheFocusedControl) {
  struct Filter : IMessageFilterUI {
    std::vector<WPARAM> keys;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM, bool &handled) override {
      if (msg == WM_KEYDOWN && wParam == VK_DOWN) {
        keys.push_back(wParam);
        // Marks the key as consumed, so the focused button does not get it. Other keys leave the
        // flag alone and pass on.
        handled = true;
      }
      return 0;
    }
  } filter;
  auto window = kit->Open(kDialogSkin);
  window->GetPaintManager()->AddPreMessageFilter(&filter);
  auto *button = kit->Find<CButtonUI>(*window, "ButtonOK");
  button->SetFocus();
  // Drops the notification caused by SetFocus.
  window->notifications.clear();
  EXPECT_TRUE(kit->SendKey(*window, VK_DOWN));
  EXPECT_EQ(filter.keys, std::vector<WPARAM>{VK_DOWN});
  kit->SendKey(*window, VK_RETURN); // reaches the focused button: it activates
  EXPECT_EQ(window->Kinds().back(), "click:ButtonOK");
  // The filter is a local registered by address, so it is taken out before it goes out of scope.
  window->GetPaintManager()->RemovePreMessageFilter(&filter);
}

TEST_F(WindowTest, RightReleaseAndWheelReachThePreFilter) {
  // Owners end a pan on the right button's release and scroll on the wheel: neither is a
  // control event, so the window's filters get them as the platform's messages.
  struct Filter : IMessageFilterUI {
    std::vector<std::pair<UINT, WPARAM>> seen;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM, bool &handled) override {
      if (msg == WM_RBUTTONUP || msg == WM_MOUSEWHEEL) {
        seen.emplace_back(msg, wParam);
        // The wheel is consumed, while the right release is seen and then passed on.
        handled = msg == WM_MOUSEWHEEL;
      }
      return 0;
    }
  } filter;
  auto window = kit->Open(kDialogSkin);
  window->GetPaintManager()->AddPreMessageFilter(&filter);
  auto *button = kit->Find<CButtonUI>(*window, "ButtonOK");
  const RECT &rc = button->GetPos();
  // The centre is in the host's coordinates, but mouse events need those of the widget that
  // receives them. So childAt finds that widget and mapFrom converts the point.
  const QPoint centre((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  QWidget *host = window->GetPaintManager()->GetHostWidget();
  QWidget *target = host->childAt(centre);
  ASSERT_NE(target, nullptr);
  const QPoint local = target->mapFrom(host, centre);
  QTest::mousePress(target, Qt::RightButton, {}, local);
  QTest::mouseRelease(target, Qt::RightButton, {}, local);
  // An angle of 120 is one notch of the wheel, and the minus sign turns it towards the user.
  QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
  kit->PumpUntilIdle();
  // Two entries, because the filter leaves out the press of the right button.
  ASSERT_EQ(filter.seen.size(), 2u);
  EXPECT_EQ(filter.seen[0].first, WM_RBUTTONUP);
  EXPECT_EQ(filter.seen[1].first, WM_MOUSEWHEEL);
  // The turn is a signed number in the high word: 0xFF88 read as a short is -120. Without the cast
  // it would come out as 65416.
  EXPECT_EQ(static_cast<short>(filter.seen[1].second >> 16), -120);
  window->GetPaintManager()->RemovePreMessageFilter(&filter);
}

TEST_F(WindowTest, MessageBoxesAreAnsweredAndRecorded) {
  // One answer is queued for two boxes. The second finds none left and returns IDOK, yet both are
  // recorded.
  kit->AnswerMessageBoxes({IDCANCEL});
  EXPECT_EQ(MessageBox(nullptr, "继续保存？", "提示", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "完成", "提示", MB_OK), IDOK);
  ASSERT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "继续保存？");
  EXPECT_EQ(kit->MessageBoxes()[0].type, MB_OKCANCEL);
}

TEST_F(WindowTest, BrokenSkinFailsCreationWithAMessage) {
  // VerticalLayout is never closed, so the skin cannot be parsed and Create returns null.
  auto window = std::make_unique<uitest::SkinWindow>("<Window><VerticalLayout></Window>");
  EXPECT_EQ(window->Create(nullptr, "broken", 0, 0), nullptr);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  // Looks for a part of the text, so the message may carry further details.
  EXPECT_NE(kit->MessageBoxes()[0].text.find("加载资源文件失败"), std::string::npos);
}

namespace {

// A pop-up that records what its procedure was told.
class PopupWindow : public uitest::SkinWindow {
public:
  using SkinWindow::SkinWindow;
  int killFocus = 0;

protected:
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override {
    if (uMsg == WM_KILLFOCUS) {
      ++killFocus;
      // Stops the message here, so the base class does not act on the lost focus. All other
      // messages go on to it.
      bHandled = TRUE;
      return 0;
    }
    return SkinWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }
};

} // namespace

TEST_F(WindowTest, ANoActivationPopupShowsWhereAskedAndHearsOfAPressOutside) {
  auto owner = kit->Open(kDialogSkin);
  PopupWindow popup(R"(<Window size="80,58"><VerticalLayout bkcolor="#FFFFFFFF"/></Window>)");
  ASSERT_TRUE(popup.Create(*owner, "popup", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE));
  POINT at{20, 30};
  // Converts the point in place. The window has no system frame, so its client area starts at the
  // window's own corner and the offsets stay 20 and 30.
  ASSERT_TRUE(ClientToScreen(*owner, &at));
  const RECT ownerRect = owner->GetWindowRect();
  EXPECT_EQ(at.x, ownerRect.left + 20);
  EXPECT_EQ(at.y, ownerRect.top + 30);
  popup.MoveWindow(at.x, at.y, 80, 58);
  // The second argument asks for showing without activation.
  popup.ShowWindow(true, false);
  kit->PumpUntilIdle();
  QWidget *host = popup.GetHostWidget();
  ASSERT_TRUE(host && host->isVisible());
  // A Qt popup also receives presses outside its own area, which is how it can learn of the one
  // below.
  EXPECT_EQ(host->windowType(), Qt::Popup);
  EXPECT_EQ(host->geometry().topLeft(), QPoint(at.x, at.y));
  EXPECT_EQ(popup.killFocus, 0);
  // The point is relative to the pop-up, so -30,-30 lies above and to the left of it.
  QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(-30, -30));
  kit->PumpUntilIdle();
  // Closing and the press outside must together report one loss of focus, not two.
  EXPECT_EQ(popup.killFocus, 1);
  EXPECT_FALSE(host->isVisible());
}

TEST_F(WindowTest, CursorsAreLoadedByTheirStandardIds) {
  EXPECT_NE(LoadCursor(nullptr, IDC_ARROW), nullptr);
  EXPECT_NE(LoadCursor(nullptr, IDC_SIZENWSE), LoadCursor(nullptr, IDC_SIZEALL));
  // 1 is not the id of a standard cursor, so there is nothing to load.
  EXPECT_EQ(LoadCursor(nullptr, reinterpret_cast<LPCSTR>(1)), nullptr);
  HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
  // SetCursor returns the cursor it replaces. This puts the old one back and checks the earlier
  // call at once, provided that the same id always loads as the same handle.
  EXPECT_EQ(SetCursor(before), LoadCursor(nullptr, IDC_SIZEALL));
}
