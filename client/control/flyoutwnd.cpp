/*
 * Runs a popup menu that owns itself: Show creates the window and gives up its hold on the object,
 * and OnFinalMessage deletes it. A list selection or the loss of the focus closes the window, and
 * m_bClosing lets only the first of the two act. A selection then goes out as a notification in
 * the sender's name, once the sender has been found again in its window.
 */
#include <control/flyoutwnd.h>
#include <control/templateformat.h>

#include <ui/foreground.h>
#include <ui/label.h>
#include <ui/list.h>
#include <ui/popup_style.h>

#include <memory>

using namespace DuiLib;

CFlyoutWnd::CFlyoutWnd(CControlUI *sender, int skinId, std::string className)
    : m_pSender(sender), m_pSenderManager(sender ? sender->GetManager() : nullptr),
      m_nSkinId(skinId), m_className(std::move(className)) {}

CDuiString CFlyoutWnd::GetSkinFile() {
  CDuiString file;
  file.Format("%d", m_nSkinId);
  return file;
}

HWND CFlyoutWnd::Show(HWND owner, POINT pt) {
  std::unique_ptr<CFlyoutWnd> self(this);
  if (!Create(owner, m_className.c_str(), WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE))
    return nullptr; // deleted with `self`
  self.release();   // from here the window deletes it
  HWND window = GetHWND();
  ClientToScreen(owner, &pt);
  // The size is the one the window got on creation; only the position changes here.
  const RECT rc = GetWindowRect();
  MoveWindow(pt.x, pt.y, rc.right - rc.left, rc.bottom - rc.top);
  ShowWindow(true, false);
  return window;
}

void CFlyoutWnd::InitWindow() {
  const bool option = m_pSender && m_pSender->GetTag() == SUBBOX_TAG_OPTION;
  if (auto *copy = dynamic_cast<CLabelUI *>(m_PaintManager.FindControl("labelCopy")))
    copy->SetText(option ? "复制选项" : "复制题框");
  if (auto *remove = dynamic_cast<CLabelUI *>(m_PaintManager.FindControl("labelDelete")))
    remove->SetText(option ? "删除选项" : "删除题框");
}

// The search only compares the stored pointer with the controls in the tree and never reads
// through it, because the sender may have been destroyed while the menu was open.
bool CFlyoutWnd::SenderAlive() const {
  if (!m_pSender || !m_pSenderManager || !m_pSenderManager->GetRoot())
    return false;
  struct Search {
    CControlUI *wanted;
  } search{m_pSender};
  return m_pSenderManager->GetRoot()->FindControl(
             [](CControlUI *control, LPVOID data) -> CControlUI * {
               return control == static_cast<Search *>(data)->wanted ? control : nullptr;
             },
             &search, UIFIND_ALL) != nullptr;
}

void CFlyoutWnd::Notify(TNotifyUI &msg) {
  if (msg.sType != DUI_MSGTYPE_ITEMSELECT || m_bClosing) {
    WindowImplBase::Notify(msg);
    return;
  }
  // Set before Close, since closing can take the focus away and the WM_KILLFOCUS branch would then
  // close a second time.
  m_bClosing = true;
  Close(0);
  auto *list = dynamic_cast<CListUI *>(msg.pSender);
  const int chosen = list ? list->GetCurSel() : -1;
  if (chosen < 0 || !SenderAlive())
    return;
  // The item's name becomes the notification type, so the names in the skin must be the ones the
  // sender's window handles.
  const CDuiString name = list->GetItemAt(chosen)->GetName();
  m_pSenderManager->SendNotify(m_pSender, name.c_str());
}

LRESULT CFlyoutWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  if (uMsg == WM_KILLFOCUS) {
    bHandled = TRUE;
    if (!m_bClosing) {
      m_bClosing = true;
      Close(0);
    }
    return 0;
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CFlyoutWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Nothing may touch a member after this.
  delete this;
}
