/*
 * Asks which of three file naming styles applies and hands the choice back through two ints the
 * caller owns. DoModal stores both pointers before the modal loop starts, InitWindow sets the
 * default in the option control and in the output, and Notify writes a clicked option straight
 * through, so both ints must outlive the dialog.
 */
#include <content/result/dlgthirdpartystyle.h>

#include <content/result/dialogplacement.h>

#include <ui/button.h>

using namespace DuiLib;

namespace {

struct NamingOption {
  const char *name;
  int style;
};
constexpr NamingOption kOptions[] = {{"zfmsxbh", 0}, {"zfmszhzbh", 1}, {"zfmzmhzbh", 2}};

} // namespace

int DlgThirdPartyStyle::DoModal(ContentBase *pParentPage, int *pStyle, int *pResult) {
  m_pParentPage = pParentPage;
  m_pStyleOut = pStyle;
  m_pResultOut = pResult;
  return RunModal(PageWindow(pParentPage), _T("命名格式"), UI_WNDSTYLE_FRAME & ~WS_MAXIMIZEBOX,
                  WS_EX_WINDOWEDGE);
}

void DlgThirdPartyStyle::InitWindow() {
  const SIZE size = m_PaintManager.GetInitSize();
  const POINT origin = ClampedDialogOrigin(PageAreaRect(m_pParentPage), size.cx, size.cy);
  MoveWindow(origin.x, origin.y, size.cx, size.cy, false);
  if (auto *option = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("zfmszhzbh")))
    option->Selected(true, false);
  // Written directly, so that confirming without clicking an option still yields 1, the style of
  // the preselected zfmszhzbh.
  if (m_pStyleOut)
    *m_pStyleOut = 1;
}

void DlgThirdPartyStyle::Notify(TNotifyUI &msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender)
    return;
  const CDuiString name = msg.pSender->GetName();
  for (const NamingOption &option : kOptions)
    if (name == option.name) {
      if (m_pStyleOut)
        *m_pStyleOut = option.style;
      return;
    }
  if (name == "ButtonCancel" || name == "ButtonOk") {
    const int answer = name == "ButtonOk" ? 0 : 1;
    if (m_pResultOut)
      *m_pResultOut = answer;
    Close(answer);
  }
}
