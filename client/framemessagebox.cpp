/*
 * Asks a question with two buttons and returns the answer as the modal result. InitWindow finds
 * the controls before it sets the text and mode, since both are written into them. A click then
 * closes the window with 0 or 1.
 */
#include "framemessagebox.h"

#include <ui/button.h>
#include <ui/label.h>

using namespace DuiLib;

DUI_BEGIN_MESSAGE_MAP(FrameMessageBox, CNotifyPump)
DUI_ON_CLICK_CTRNAME("ButtonOK", FrameMessageBox::OnButtonClick)
DUI_ON_CLICK_CTRNAME("ButtonCancel", FrameMessageBox::OnButtonClick)
DUI_END_MESSAGE_MAP()

FrameMessageBox::FrameMessageBox(std::string strMessage, int nMode)
    : SkinWindow(624), m_strMessage(std::move(strMessage)), m_nMode(nMode) {}

int FrameMessageBox::RunOver(HWND hWndParent) {
  return RunModal(hWndParent, _T("提示"), UI_WNDSTYLE_FRAME & ~WS_MAXIMIZEBOX,
                  WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
}

int ShowMessageBox(HWND hWndParent, const std::string &strMessage, int nMode) {
  return (new FrameMessageBox(strMessage, nMode))->RunOver(hWndParent);
}

void FrameMessageBox::InitWindow() {
  m_pLabelInfo = dynamic_cast<CTextUI *>(m_PaintManager.FindControl("LabelInfo"));
  m_pButtonOK = dynamic_cast<CButtonUI *>(m_PaintManager.FindControl("ButtonOK"));
  m_pButtonCancel = dynamic_cast<CButtonUI *>(m_PaintManager.FindControl("ButtonCancel"));
  SetInfoText(m_strMessage);
  // Adds word wrapping to the style the skin gave, so a long message breaks into lines.
  if (m_pLabelInfo)
    m_pLabelInfo->SetTextStyle(m_pLabelInfo->GetTextStyle() | DT_WORDBREAK | DT_EDITCONTROL);
  ApplyMode(m_nMode);
  PlaceBelowScreenCentre();
}

void FrameMessageBox::SetInfoText(const std::string &strMessage) {
  m_strMessage = strMessage;
  if (m_pLabelInfo)
    m_pLabelInfo->SetText(strMessage.c_str());
}

// Only mode 2 changes the captions; other modes keep the skin's.
void FrameMessageBox::ApplyMode(int nMode) {
  m_nMode = nMode;
  if (nMode != 2)
    return;
  if (m_pButtonOK)
    m_pButtonOK->SetText("取消保存");
  if (m_pButtonCancel)
    m_pButtonCancel->SetText("继续保存");
}

void FrameMessageBox::Notify(TNotifyUI &msg) {
  // The title bar's button is not in the message map, so it is caught here.
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "TitleShut")
    Close(0);
  SkinWindow::Notify(msg);
}

void FrameMessageBox::OnButtonClick(TNotifyUI &msg) {
  if (!msg.pSender)
    return;
  const CDuiString text = msg.pSender->GetText();
  // The caption decides the answer, because in mode 2 the buttons swap meaning: ButtonOK then
  // gives 0 and ButtonCancel 1.
  if (msg.pSender == m_pButtonOK)
    Close(text == "取消保存" ? 0 : 1);
  else if (msg.pSender == m_pButtonCancel)
    Close(text == "继续保存" ? 1 : 0);
}
