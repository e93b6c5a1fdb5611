/*
 * Asks whether to start anew or recover the unsaved scans of an exam's course, then shows how the
 * recovery goes. The dialog recovers nothing itself: it posts WM_RECOVER_START with its own window
 * handle to the page's window, switches to the loading view and waits. WM_RECOVER_DONE brings the
 * count or a failure code and leads to the end view, where OK replaces Cancel. The button that
 * closes the dialog decides the caller's result.
 */
#include <content/result/dlgrecoverinfo.h>

#include <content/contentbase.h>
#include <content/result/dialogplacement.h>
#include <windowmessages.h>

#include <ui/gif_anim.h>
#include <ui/label.h>

#include <win/message_queue.h>

using namespace DuiLib;

namespace {

constexpr char kSuccessIcon[] = "file='image\\ic_pupop_success.png' dest='0,0,28,28'";
// The space a shown notice takes beside its own height: the layout's child padding.
constexpr int kNoticeGap = 12;

} // namespace

// The members are filled before RunModal because InitWindow reads them while the window is being
// set up; pResult must stay valid until the dialog closes.
int DlgRecoverInfo::DoModal(ContentBase *pParentPage, int nSkinId, const std::string &strExamName,
                            const std::string &strCourseName, int *pResult) {
  m_nSkinId = nSkinId;
  m_pParentPage = pParentPage;
  m_strExamName = strExamName;
  m_strCourseName = strCourseName;
  m_pResultOut = pResult;
  return RunModal(PageWindow(pParentPage), _T("RecoverInfoDialog"), WS_POPUP, WS_EX_TOOLWINDOW);
}

void DlgRecoverInfo::InitWindow() {
  SIZE size = m_PaintManager.GetInitSize();
  if (CControlUI *notice = m_PaintManager.FindControl("LabelNotice")) {
    notice->SetText(m_strNotice.c_str());
    notice->SetToolTip(m_strNotice.c_str());
    notice->SetVisible(!m_strNotice.empty());
    // Grown before the window is centred, so the final size is the one centred: a notice 30 high
    // adds 42.
    if (!m_strNotice.empty())
      size.cy += notice->GetFixedHeight() + kNoticeGap;
  }
  const RECT area = PageAreaRect(m_pParentPage);
  MoveWindow(((area.right - area.left) - size.cx) / 2, ((area.bottom - area.top) - size.cy) / 2,
             size.cx, size.cy, false);

  // A control the skin lacks comes back null, so each pointer is tested before use.
  auto find = [this](const char *name) { return m_PaintManager.FindControl(name); };
  m_pLabelExam = find("LabelExam");
  m_pLabelCourse = find("LabelCourse");
  m_pLabelInfo = find("LabelInfo");
  m_pLabelLoad = find("LabelLoad");
  m_pLableMsg = find("LableMsg");
  m_pLabelInfoImg = find("LabelInfoImg");
  m_pLableCount = find("LableCount");
  m_pNewBtn = find("NewBtn");
  m_pRecoverBtn = find("RecoverBtn");
  m_pOkBtn = find("OkBtn");
  m_pCancelBtn = find("CancelBtn");
  if (m_pLabelExam)
    m_pLabelExam->SetText(m_strExamName.c_str());
  if (m_pLabelCourse)
    m_pLabelCourse->SetText(m_strCourseName.c_str());

  if (auto *layout = dynamic_cast<CContainerUI *>(find("LayoutGif"))) {
    auto *gif = new CGifAnimUI;
    // Floating, the animation keeps its fixed place at 190,0 and takes no room from the layout's
    // other children. The layout owns it once added.
    gif->SetFloat(true);
    gif->SetFixedXY(SIZE{190, 0});
    gif->SetFixedWidth(100);
    gif->SetFixedHeight(100);
    gif->SetBkImage("image\\LOADING.gif");
    layout->Add(gif);
  }
}

// Unknown names are passed over, so the lists of names below may hold controls that a skin does
// not have.
void DlgRecoverInfo::Show(const char *name, bool bVisible) {
  if (CControlUI *control = m_PaintManager.FindControl(name))
    control->SetVisible(bVisible);
}

void DlgRecoverInfo::Notify(TNotifyUI &msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender)
    return;
  const CDuiString name = msg.pSender->GetName();
  if (name == "NewBtn") {
    if (m_pResultOut)
      *m_pResultOut = 0;
    Close(0);
  } else if (name == "RecoverBtn") {
    // The dialog stays open from here; the flag makes Cancel tell the page to stop, and ShowEnd
    // clears it. The handle sent along is where the page can send its answer.
    m_bLoading = true;
    ::PostMessage(PageWindow(m_pParentPage), WM_RECOVER_START, reinterpret_cast<WPARAM>(m_hWnd), 0);
    for (const char *hidden : {"LabelInfoImg", "LabelInfo", "NewBtn", "RecoverBtn", "OkBtn",
                               "HLayoutTop", "HLayout1", "HLayout2", "LabelNotice"})
      Show(hidden, false);
    for (const char *shown : {"LabelLoad", "CancelBtn", "LayoutGif"})
      Show(shown, true);
  } else if (name == "CancelBtn") {
    if (m_pResultOut)
      *m_pResultOut = 1;
    // The page stops a recovery that is still running.
    if (m_bLoading)
      ::PostMessage(PageWindow(m_pParentPage), WM_RECOVER_CANCEL, reinterpret_cast<WPARAM>(m_hWnd),
                    0);
    Close(1);
  } else if (name == "OkBtn") {
    // OK appears after success and failure alike, so 2 says that the recovery ended, not that it
    // succeeded.
    if (m_pResultOut)
      *m_pResultOut = 2;
    Close(2);
  }
}

// Common end of both outcomes: undoes the loading view and brings back the rows hidden when
// recovery began. A null icon keeps the image the skin gave.
void DlgRecoverInfo::ShowEnd(const char *title, const char *icon, const std::string &note) {
  m_bLoading = false;
  if (m_pLabelInfo) {
    m_pLabelInfo->SetText(title);
    m_pLabelInfo->SetVisible(true);
  }
  Show("CancelBtn", false);
  Show("OkBtn", true);
  if (m_pLabelInfoImg) {
    if (icon)
      m_pLabelInfoImg->SetBkImage(icon);
    m_pLabelInfoImg->SetVisible(true);
  }
  Show("LabelLoad", false);
  Show("LayoutGif", false);
  for (const char *shown : {"HLayoutTop", "HLayout1", "HLayout2"})
    Show(shown, true);
  // Same test as in InitWindow, so an empty notice does not reappear with the rows.
  Show("LabelNotice", !m_strNotice.empty());
  // The colour can be set only through CLabelUI; if the control is of another type, the note is
  // left out altogether.
  if (auto *label = dynamic_cast<CLabelUI *>(m_pLableMsg)) {
    label->SetText(note.c_str());
    label->SetTextColor(0xFF999999);
  }
}

void DlgRecoverInfo::OnRecoverDone(int nCount) {
  CDuiString text;
  text.Format("恢复数量：%d", nCount);
  ShowEnd("恢复完成", kSuccessIcon, text.c_str());
}

void DlgRecoverInfo::OnRecoverFailed(int nFailure) {
  // Codes 2 and 3 have their own reasons; any other code gets the general one about loading
  // students or template.
  const char *reason = nFailure == 2   ? "该考试已不在考试列表中"
                       : nFailure == 3 ? "该科目已不在科目列表中"
                                       : "考生或模板加载失败";
  ShowEnd("恢复失败", nullptr, std::string(reason) + "，未保存的扫描仍保留");
}

LRESULT DlgRecoverInfo::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    // Closing here would skip both the caller's result and the cancel message to the page.
    bHandled = true; // neither state closes on Escape
    return 1;
  }
  return SkinWindow::MessageHandler(uMsg, wParam, lParam, bHandled);
}

LRESULT DlgRecoverInfo::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                            BOOL &bHandled) {
  if (uMsg == WM_RECOVER_DONE) {
    bHandled = TRUE;
    // lParam decides first: 0 with wParam 5 reports five recovered, while 3 reports a failure and
    // the count is ignored.
    if (lParam != 0)
      OnRecoverFailed(static_cast<int>(lParam));
    else
      OnRecoverDone(static_cast<int>(wParam));
    return 0;
  }
  return SkinWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
