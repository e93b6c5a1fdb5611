/*
 * Lets the operator pick one school of an exam and writes its id straight into the caller's
 * string. The schools are fetched by a pool job whose answer comes back through the window's
 * messages into m_lsSchools. That list stays whole; the rows are rebuilt from it, in full or
 * filtered, as the search text changes. Each rebuild drops the choice, so OK is enabled only by a
 * click on a row.
 */
#include <content/result/dlgchooseschool.h>

#include <content/result/dialogplacement.h>
#include <content/result/schoolsearch.h>
#include <network/netwkserver.h>
#include <textconvert.h>
#include <windowmessages.h>

#include <ui/edit.h>
#include <ui/list.h>

#include <memory>

using namespace DuiLib;

namespace {

// Stands in the edit as real text, so code that reads the edit has to treat it like an empty
// search.
constexpr char kPrompt[] = "请输入学校名称搜索";
constexpr int kFullRowHeight = 36;
constexpr int kFilteredRowHeight = 26;

bool IsOperatorInput(UINT uMsg) {
  return uMsg == WM_LBUTTONDOWN || uMsg == WM_RBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK ||
         uMsg == WM_KEYDOWN;
}

} // namespace

DlgChooseSchool::DlgChooseSchool() : SkinWindow(630), m_task(WM_TASK_DONE) {}

// Both out pointers are kept and written while the window runs, so they must stay valid until the
// modal loop ends.
int DlgChooseSchool::DoModal(ContentBase *pParentPage, const std::string &strExamId,
                             std::string *pSchoolId, int *pResult) {
  m_pParentPage = pParentPage;
  m_strExamId = strExamId;
  m_pSchoolIdOut = pSchoolId;
  m_pResultOut = pResult;
  return RunModal(PageWindow(pParentPage), _T("选择学校"), UI_WNDSTYLE_FRAME & ~WS_MAXIMIZEBOX,
                  WS_EX_WINDOWEDGE);
}

void DlgChooseSchool::InitWindow() {
  // Attached before FillSchoolList, which may post a job whose answer needs this window.
  m_task.Attach(m_hWnd);
  const SIZE size = m_PaintManager.GetInitSize();
  const POINT origin = ClampedDialogOrigin(PageAreaRect(m_pParentPage), size.cx, size.cy);
  MoveWindow(origin.x, origin.y, size.cx, size.cy, false);
  m_pListName = dynamic_cast<CListUI *>(m_PaintManager.FindControl("listName"));
  m_pEditNames = dynamic_cast<CEditUI *>(m_PaintManager.FindControl("EditNames"));
  if (!m_pListName || !m_pEditNames)
    return;
  FillSchoolList();
  m_pEditNames->SetText(kPrompt);
}

LRESULT DlgChooseSchool::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (m_task.OnMessage(uMsg, wParam, lParam, result))
    return result;
  return SkinWindow::HandleMessage(uMsg, wParam, lParam);
}

LRESULT DlgChooseSchool::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) {
  // Counted before the message goes on, so a notification it raises already sees the new count and
  // may ask for the schools again.
  if (IsOperatorInput(uMsg))
    ++m_nActions;
  return SkinWindow::MessageHandler(uMsg, wParam, lParam, bHandled);
}

void DlgChooseSchool::ClearChoice() {
  if (m_pSchoolIdOut)
    m_pSchoolIdOut->clear();
  if (CControlUI *ok = m_PaintManager.FindControl("ButtonOk"))
    ok->SetEnabled(false);
}

void DlgChooseSchool::AddRow(const _EXAM_SCHOOL &school, int nPosition, int nHeight) {
  auto *row = new CListTextElementUI;
  row->SetName(school.orgId.c_str());
  row->SetUserData(school.orgId.c_str());
  // The position is that in the whole sorted list, also in a filtered one: if only the third
  // school matches, its row carries 2.
  row->SetTag(static_cast<UINT_PTR>(nPosition));
  row->SetFixedHeight(nHeight);
  m_pListName->Add(row);
  // Set after Add, as a DuiLib text element takes column texts only once it has an owner list.
  row->SetText(0, school.schoolName.c_str());
}

void DlgChooseSchool::FillSchoolList() {
  ClearChoice();
  // Nothing held: the list stays empty until the answer calls this method again with schools in
  // hand.
  if (m_lsSchools.empty()) {
    m_pListName->RemoveAll();
    m_bFullList = false;
    RequestSchools();
    return;
  }
  SortSchools(m_lsSchools);
  m_pListName->RemoveAll();
  int position = 0;
  for (const _EXAM_SCHOOL &school : m_lsSchools)
    AddRow(school, position++, kFullRowHeight);
  m_bFullList = true;
  m_pListName->SetFocus();
}

void DlgChooseSchool::FilterSchools(const std::string &typed) {
  m_pListName->RemoveAll();
  m_bFullList = false;
  // Compared as wide characters, so part of a multibyte character cannot match; "ac" finds "abc",
  // "ca" does not.
  const std::wstring wanted = MbsToWcs(typed);
  int position = 0;
  for (const _EXAM_SCHOOL &school : m_lsSchools) {
    if (IsSubsequence(MbsToWcs(school.schoolName), wanted))
      AddRow(school, position, kFilteredRowHeight);
    ++position;
  }
  ClearChoice();
}

void DlgChooseSchool::RequestSchools() {
  if (m_bRequesting)
    return;
  m_bRequesting = true;
  // If a request made at count 3 fails, notifications at 3 do not repeat it; the next key or press
  // makes 4 and does.
  m_nRequestedAt = m_nActions;
  // Shared by the job and its completion, so the list outlives whichever ends first; the job
  // itself holds no pointer to the dialog.
  auto schools = std::make_shared<std::list<_EXAM_SCHOOL>>();
  const std::string examId = m_strExamId;
  const int posted = m_task.Post(
      0,
      [schools, examId](int) {
        std::string message; // not shown: an empty list says enough
        return g_NetwkServer->ListSchools(message, examId.c_str(), *schools);
      },
      [this, schools](int, int result) {
        m_bRequesting = false;
        if (result < 0 || schools->empty() || !m_lsSchools.empty())
          return;
        m_lsSchools = std::move(*schools);
        // The operator may have typed while the request ran, so the answer goes through the
        // current search rather than replacing it.
        const std::string typed = m_pEditNames->GetText();
        if (typed.empty() || typed == kPrompt)
          FillSchoolList();
        else {
          SortSchools(m_lsSchools);
          FilterSchools(typed);
        }
      });
  // No completion will follow a refused post; left set, the flag would block every later request.
  if (posted < 0)
    m_bRequesting = false;
}

void DlgChooseSchool::Notify(TNotifyUI &msg) {
  if (!msg.pSender || !m_pListName || !m_pEditNames)
    return;
  if (msg.sType == DUI_MSGTYPE_TEXTCHANGED)
    ++m_nActions; // typing through an input method arrives as text alone
  // A failed or empty answer is asked again, once for each thing the operator does.
  if (m_lsSchools.empty() && m_nActions != m_nRequestedAt)
    RequestSchools();

  const CDuiString name = msg.pSender->GetName();
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (name == "ButtonCancel") {
      if (m_pResultOut)
        *m_pResultOut = 1;
      if (m_pSchoolIdOut)
        m_pSchoolIdOut->clear();
      m_pListName->SelectItem(-1, false, false);
      Close(1);
    } else if (name == "ButtonOk") {
      if (m_pResultOut)
        *m_pResultOut = 0;
      // Both buttons close with 1; only *m_pResultOut tells confirming from cancelling.
      Close(1);
    }
  } else if (msg.sType == DUI_MSGTYPE_SETFOCUS && msg.pSender == m_pEditNames) {
    if (m_pEditNames->GetText() == kPrompt)
      m_pEditNames->SetText("");
  } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS && msg.pSender == m_pEditNames) {
    if (m_pEditNames->GetText().empty())
      m_pEditNames->SetText(kPrompt);
  } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
    const std::string typed = m_pEditNames->GetText();
    if (typed.empty() || typed == kPrompt) {
      // A change between empty text and the prompt keeps the full list, and with it the row
      // already chosen.
      if (!m_bFullList)
        FillSchoolList();
    } else {
      FilterSchools(typed);
    }
  } else if (msg.sType == DUI_MSGTYPE_ITEMCLICK && msg.pSender->GetParent() &&
             m_pListName->GetItemIndex(msg.pSender) >= 0) {
    // The id is written at the click, before OK, so the caller must go by the result and not by a
    // filled id.
    if (m_pSchoolIdOut)
      *m_pSchoolIdOut = msg.pSender->GetName();
    if (CControlUI *ok = m_PaintManager.FindControl("ButtonOk"))
      ok->SetEnabled(true);
  }
}
