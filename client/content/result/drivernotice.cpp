/*
 * Shows a modal notice with two buttons and reduces the ways it can end to two codes. Notify sends
 * a button click to the window as WM_COMMAND, HandleMessage gives each message to DriverNoticeProc
 * first, and a code that comes back is passed to Close. Messages without a code go on to
 * SkinWindow.
 */
#include <content/result/drivernotice.h>

#include <ui/screen_metrics.h>

#include <win/messages.h>

using namespace DuiLib;

namespace {

constexpr int kUpgrade = 1;
constexpr int kNotNow = 2;

} // namespace

POINT ScreenCentreOrigin(int nWidth, int nHeight) {
  // The origin turns negative for a window larger than the screen: 2000 wide on 1920 gives -40.
  return POINT{(GetSystemMetrics(SM_CXSCREEN) - nWidth) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - nHeight) / 2};
}

std::optional<int> DriverNoticeProc(CWindowWnd &dialog, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
  case WM_INITDIALOG:
    if (const auto *origin = reinterpret_cast<const POINT *>(lParam)) {
      const RECT rc = dialog.GetWindowRect();
      dialog.MoveWindow(origin->x, origin->y, rc.right - rc.left, rc.bottom - rc.top, false);
    }
    return std::nullopt;
  case WM_COMMAND:
    if ((wParam & 0xFFFF) == kUpgrade || (wParam & 0xFFFF) == kNotNow)
      return static_cast<int>(wParam & 0xFFFF);
    return std::nullopt;
  case WM_CLOSE:
    // Our own Close carries the answer; the system's close carries none.
    if (wParam == kUpgrade || wParam == kNotNow)
      return std::nullopt;
    // This leads to Close(2), whose own WM_CLOSE then passes the test above instead of being
    // answered again.
    return kNotNow;
  default:
    return std::nullopt;
  }
}

int DlgDriverNotice::Run(HWND hWndOwner) {
  auto *dialog = new DlgDriverNotice;
  if (!dialog->CreateDialogWindow(hWndOwner, "提示", UI_WNDSTYLE_DIALOG, 0))
    return -1; // a window that failed deletes itself
  const int answer = static_cast<int>(dialog->ShowModal());
  // Any result other than 1 counts as not now, so an unexpected end never reads as an upgrade.
  return answer == kUpgrade ? kUpgrade : kNotNow;
}

LRESULT DlgDriverNotice::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    const RECT rc = GetWindowRect();
    m_origin = ScreenCentreOrigin(rc.right - rc.left, rc.bottom - rc.top);
    // The base class receives this same lParam below, so it points to a member and not to a local
    // of this block.
    lParam = reinterpret_cast<LPARAM>(&m_origin);
  }
  if (const std::optional<int> answer = DriverNoticeProc(*this, uMsg, wParam, lParam)) {
    Close(static_cast<UINT>(*answer));
    return 0;
  }
  return SkinWindow::HandleMessage(uMsg, wParam, lParam);
}

void DlgDriverNotice::Notify(TNotifyUI &msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender->GetName() == "ButtonUpgrade")
      SendMessage(WM_COMMAND, kUpgrade, 0);
    else if (msg.pSender->GetName() == "ButtonLater")
      SendMessage(WM_COMMAND, kNotNow, 0);
  }
  SkinWindow::Notify(msg);
}
