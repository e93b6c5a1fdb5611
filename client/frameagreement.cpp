/*
 * Shows an agreement's title and text in a modal window that closes with 1 on a click on
 * "TitleShut".
 */
#include "frameagreement.h"

using namespace DuiLib;

FrameAgreement::FrameAgreement(std::string strTitle, std::string strText)
    : SkinWindow(618), m_strTitle(std::move(strTitle)), m_strText(std::move(strText)) {}

int FrameAgreement::Run(HWND hWndParent, const std::string &strTitle, const std::string &strText) {
  auto *window = new FrameAgreement(strTitle, strText);
  return window->RunModal(hWndParent, strTitle.c_str(), WS_CHILD, 0);
}

void FrameAgreement::InitWindow() {
  if (CControlUI *title = m_PaintManager.FindControl("TitleLabel"))
    title->SetText(m_strTitle.c_str());
  if (CControlUI *content = m_PaintManager.FindControl("TextContent"))
    content->SetText(m_strText.c_str());
}

void FrameAgreement::Notify(TNotifyUI &msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "TitleShut")
    Close(1);
}

LRESULT FrameAgreement::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Swallows the system commands, such as move, minimise or the close sent by Alt+F4, so they do
  // not reach the toolkit and "TitleShut" stays the way out.
  if (uMsg == WM_SYSCOMMAND)
    return 0;
  return SkinWindow::HandleMessage(uMsg, wParam, lParam);
}
