/*
 * Lets the user page through papers with multiple or missing answers, correct them beside their
 * image and send them back. Choosing a course loads its template, question kinds and first page of
 * results; selecting a row then loads that paper's images and opens them in the editor. A
 * submitted correction comes back as WM_EXCEPT_REFRESH, which moves on to the next paper. Loads of
 * one kind share a counter, and a reply whose number is no longer current is dropped. m_answer,
 * m_current and m_pSelectedRow describe the same paper and are set together.
 */
#include <content/contentexcept.h>

#include <content/combochoice.h>
#include <content/listfill.h>
#include <content/paperimages.h>
#include <content/result/answertexts.h>
#include <content/result/paneleditor.h>
#include <errorkind.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/combo.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>

using namespace DuiLib;

namespace {

// The negated system code for a host name that could not be resolved.
constexpr int kHostNotResolved = -12007;

void SetCountText(CControlUI *option, const char *format, int count) {
  if (option)
    option->SetText(FormatText(format, count).c_str());
}

} // namespace

// Gives the statuses to ask the server for. The request takes three, so shorter sets are padded by
// repetition: missing answers in view 0 are 1 and 6, sent as 1, 1, 6. View 0 holds papers still to
// correct, and any other value gives the corrected ones.
ExceptStatuses ExceptStatusesOf(int view, bool multiple) {
  if (view == 0)
    return multiple ? ExceptStatuses{{3, 3, 3}} : ExceptStatuses{{1, 1, 6}};
  return multiple ? ExceptStatuses{{5, 5, 5}} : ExceptStatuses{{4, 4, 6}};
}

// Gives the status a paper gets once corrected: 1 and 6 become 4, and 3 becomes 5. 4 and 5 map to
// themselves, so correcting a paper a second time does not move it. Any other status yields the
// second argument.
int ResolvedExceptStatus(int status, int unchanged) {
  if (status == 1 || status == 4 || status == 6)
    return 4;
  if (status == 3 || status == 5)
    return 5;
  return unchanged;
}

ContentExcept::ContentExcept(WindowTask *pTask) : ContentBase(608, pTask) {}

DUI_BEGIN_MESSAGE_MAP(ContentExcept, ContentBase)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ListResult", ContentExcept::OnResultSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboIndex", ContentExcept::OnPageIndexSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboSelectExcept", ContentExcept::OnViewSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, "optImportant", ContentExcept::OnFilterChange)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, "optNomarl", ContentExcept::OnFilterChange)
DUI_ON_CLICK_CTRNAME("ButtonPrev", ContentExcept::OnPrevPage)
DUI_ON_CLICK_CTRNAME("ButtonNext", ContentExcept::OnNextPage)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "Except_ComboPage", ContentExcept::OnImagePageSelect)
DUI_ON_CLICK_CTRNAME("Except_ButtonZoomOut", ContentExcept::OnZoom)
DUI_ON_CLICK_CTRNAME("Except_ButtonZoomIn", ContentExcept::OnZoom)
DUI_ON_CLICK_CTRNAME("Except_ButtonLeft", ContentExcept::OnRotate)
DUI_ON_CLICK_CTRNAME("Except_ButtonRight", ContentExcept::OnRotate)
DUI_ON_CLICK_CTRNAME("Except_ButtonFitOriginal", ContentExcept::OnFit)
DUI_ON_CLICK_CTRNAME("Except_ButtonFit", ContentExcept::OnFit)
DUI_END_MESSAGE_MAP()

BOOL ContentExcept::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         LRESULT &lResult, DWORD dwMsgMapID) {
  // Messages for an alternate message map are declined here, before the page's own messages are
  // looked at.
  if (dwMsgMapID != 0)
    return FALSE;
  if (uMsg == WM_BOX_CLICKED) {
    OnBoxClicked(lParam);
    lResult = 0;
    return TRUE;
  }
  // Sent by this page's own Submit once the server has taken a correction.
  if (uMsg == WM_EXCEPT_REFRESH) {
    OnSubmitted();
    lResult = 0;
    return TRUE;
  }
  return ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

int ContentExcept::CreateContent(CContainerUI *pParent) {
  if (const int result = ContentBase::CreateContent(pParent); result < 0)
    return result;
  if (auto *container = dynamic_cast<CContainerUI *>(FindSubControl("WindowEditor"))) {
    auto *editor = new PanelEditor(m_hWnd); // a child of WindowEditor from here on
    // m_pEditor is set just when Init succeeds. Otherwise it stays null, which is why its users
    // test it first.
    if (editor->Init(container, 607) == 0) {
      m_pEditor = editor;
      // The exam number must stay as loaded, because Submit uses it to find the shown record.
      editor->EnableExamNo(false);
      editor->ShowExceptOption(true);
      // The page's own tool bar drives the pages; the first-page rows are for scans.
      for (const char *name : {"ButtonReRecog", "ResultPCPerper1", "ResultPCPerper2",
                               "ResultPCPerper", "PanelEditorToolBar"})
        if (CControlUI *control = editor->FindSubControl(name))
          control->SetVisible(false);
    }
  }
  for (const char *name : {"ButtonScan", "ButtonUpload"})
    if (CControlUI *button = FindSubControl(name))
      button->SetVisible(false);
  // Disabled until ShowPage knows how many pages there are.
  for (const char *name : {"ButtonNext", "ButtonPrev"})
    if (CControlUI *button = FindSubControl(name))
      button->SetEnabled(false);
  m_pListResult = dynamic_cast<CListUI *>(FindSubControl("ListResult"));
  m_pComboIndex = dynamic_cast<CComboUI *>(FindSubControl("ComboIndex"));
  m_pComboPage = dynamic_cast<CComboUI *>(FindSubControl("Except_ComboPage"));
  m_pLabelZoom = FindSubControl("Except_LabelZoom");
  m_pComboSelectExcept = dynamic_cast<CComboUI *>(FindSubControl("ComboSelectExcept"));
  if (m_pComboSelectExcept)
    m_pComboSelectExcept->SelectItem(0, false, false);
  return 0;
}

bool ContentExcept::Activate() {
  ContentBase::Activate();
  // If the editor cannot attach, the page still opens, but no exams are loaded.
  if (m_pEditor && m_pEditor->Attach() < 0)
    return true;
  for (const char *name : {"ButtonScan", "ButtonUpload"})
    if (CControlUI *button = FindSubControl(name))
      button->SetEnabled(false);
  LoadExams(0);
  return true;
}

int ContentExcept::Deactivate() {
  // Raised before the base waits below, so a load's reply that arrives during the wait already
  // counts as outdated.
  for (unsigned *load : {&m_nListLoad, &m_nImageLoad, &m_nTypesLoad, &m_nTemplateLoad})
    ++*load;
  if (m_pEditor)
    m_pEditor->Detach();
  ContentBase::Deactivate(); // waits for a submit still on its way
  return 0;
}

LRESULT ContentExcept::OnConfirmClear(UINT, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  // The message carries the combo's address in wParam and the index to choose in lParam.
  if (auto *combo = reinterpret_cast<CComboUI *>(wParam)) {
    // DuiLib ignores the selection of an item that is already selected, so the choice is cleared
    // first to make the second call count as a change.
    combo->SelectItem(-1, false);
    combo->SelectItem(static_cast<int>(lParam), false);
  }
  return 0;
}

bool ContentExcept::ExamAndCourseChosen() const {
  return ChosenItem(m_pComboExam) && ChosenItem(m_pComboCourse);
}

bool ContentExcept::MultipleChosen() const {
  auto *multiple =
      dynamic_cast<COptionUI *>(const_cast<ContentExcept *>(this)->FindSubControl("optImportant"));
  return multiple && multiple->IsSelected();
}

void ContentExcept::ShowCounts() {
  SetCountText(FindSubControl("optImportant"), "多选(%d)", m_nMultiCount);
  SetCountText(FindSubControl("optNomarl"), "漏选(%d)", m_nMissCount);
}

void ContentExcept::EmptyList() {
  // Cleared along with the rows, because RemoveAll deletes the row it points to. A submit that
  // finishes later then sees null in OnSubmitted and leaves the new list alone.
  m_pSelectedRow = nullptr;
  if (m_pListResult)
    m_pListResult->RemoveAll();
  m_lsResult.clear();
}

void ContentExcept::OnCourseListLoaded() {
  // Makes a result page still on its way outdated; no new one is asked for until a course is
  // chosen.
  ++m_nListLoad;
  if (m_pEditor)
    m_pEditor->Reset();
  EmptyList();
  m_nPage = 1;
  m_nMultiCount = m_nMissCount = 0;
  ShowCounts();
}

// Starts three independent loads for the new course: template, question kinds and results. Their
// replies may come in any order, so each has its own counter.
void ContentExcept::OnCourseSelected(int nArtCategory) {
  m_nMultiCount = m_nMissCount = 0;
  if (m_pEditor)
    m_pEditor->Reset();
  // If this selection reaches OnViewSelect, the load started there is overtaken by LoadResults(1)
  // below, which takes a later number.
  if (m_pComboSelectExcept)
    m_pComboSelectExcept->SelectItem(0);
  EmptyList();
  LoadPaperTemplate(nArtCategory);
  m_nPage = 1;
  LoadObjectiveQuestions();
  LoadResults(1);
}

void ContentExcept::LoadResults(int nPage) {
  if (m_pEditor)
    m_pEditor->Reset();
  EmptyList();
  // Filled by the work on the pool and read by the reply; shared ownership keeps it alive between
  // the two.
  struct Query {
    std::list<RESULT_DATA> rows;
    int total = 0;
    int multiCount = 0;
    int missCount = 0;
    std::string message;
  };
  auto query = std::make_shared<Query>();
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  // The school is sent when the exam's entry in m_mapExamOrg differs from the user's own area. If
  // they are equal, or the exam has no entry, it stays empty.
  const auto level4 = m_mapExamOrg.find(m_strExamId);
  const std::string schoolId =
      level4 != m_mapExamOrg.end() && level4->second != g_strAreaId ? g_strAreaId : "";
  // The view, the filter and the page size are copied before posting, so the work reads neither
  // controls nor members.
  const int view = m_nView;
  const bool multiple = MultipleChosen();
  const int size = m_nPageSize;
  const unsigned load = ++m_nListLoad;
  ShowLoading(0, "正在获取考试信息");
  RunAsync(
      nPage,
      [query, ids, schoolId, view, multiple, size](int page) {
        // One request for one kind of paper. The page and size are the same each time; the kind
        // decides the three statuses.
        auto ask = [&](bool many, std::list<RESULT_DATA> *rows, int *total) {
          const ExceptStatuses wanted = ExceptStatusesOf(view, many);
          return g_NetwkServer->ScanResultPage(query->message, ids, "", rows, page, size, total,
                                               false, false, "", schoolId, "", wanted.status[0],
                                               wanted.status[1], wanted.status[2], false);
        };
        // The counts of both kinds, then the rows of the chosen one.
        std::list<RESULT_DATA> ignored;
        // The first two requests are made for their totals, and their rows go unused. A failure
        // ends the sequence, and the reply then leaves the counts on the page as they were.
        if (const int result = ask(false, &ignored, &query->missCount); result < 0)
          return result;
        if (const int result = ask(true, &ignored, &query->multiCount); result < 0)
          return result;
        if (const int result = ask(multiple, &query->rows, &query->total); result < 0)
          return result;
        // The total serves as the result, so a value of 0 or more means success.
        return query->total;
      },
      [this, query, load](int page, int result) {
        // A newer load has put up its own overlay, so an outdated reply must not take it down.
        if (load != m_nListLoad)
          return;
        if (result < 0) {
          m_strMessage = query->message;
        } else {
          m_nMissCount = query->missCount;
          m_nMultiCount = query->multiCount;
          ShowCounts();
          m_lsResult.assign(std::make_move_iterator(query->rows.begin()),
                            std::make_move_iterator(query->rows.end()));
        }
        ShowPage(result, page, query->total);
      });
}

void ContentExcept::ShowPage(int nResult, int nPage, int total) {
  ShowLoading(-1, nullptr);
  if (nResult < 0) {
    ShowLoadFailure(m_hWnd, m_strMessage);
    return;
  }
  if (!m_pListResult || !m_pComboIndex)
    return;
  for (const RESULT_DATA &record : m_lsResult) {
    auto *row = new CListLabelElementUI;
    // The row's text is more than a label: OnResultSelect finds the record by this exam number.
    row->SetText(record.examNo.c_str());
    row->SetUserData(record.volumeType.c_str());
    row->SetFixedWidth(170);
    row->SetFixedHeight(30);
    m_pListResult->Add(row);
  }
  // A page that came back empty does not move the current page number.
  if (!m_lsResult.empty())
    m_nPage = nPage;
  // The picker and the paging follow the total, also when this page came back empty.
  m_pComboIndex->RemoveAll();
  // Rounds up: 45 results at 20 a page give 2 + 1 = 3 pages, and 40 give 2. A page size of 0 gives
  // no pages instead of a division by zero.
  const int pages = m_nPageSize > 0 ? total / m_nPageSize + (total % m_nPageSize ? 1 : 0) : 0;
  for (int i = 1; i <= pages; ++i) {
    auto *item = new CListLabelElementUI;
    item->SetText(FormatText("%d/%d", i, pages).c_str());
    item->SetFixedWidth(170);
    item->SetFixedHeight(30);
    m_pComboIndex->Add(item);
    if (i == m_nPage)
      m_pComboIndex->SelectItem(i - 1, false, false);
    item->SetTag(static_cast<UINT_PTR>(i)); // after the selection: ours does not reload
  }
  if (CControlUI *next = FindSubControl("ButtonNext"))
    next->SetEnabled(m_nPage < pages);
  if (CControlUI *prev = FindSubControl("ButtonPrev"))
    prev->SetEnabled(m_nPage >= 2 && pages > 0);
  // The placeholder row is no paper; OnResultSelect recognises it by its name and passes over it.
  if (m_lsResult.empty()) {
    ShowEmptyListRow(m_pListResult);
    return;
  }
  // Selecting the first row leads through OnResultSelect to its images, so the page opens with a
  // paper shown.
  m_pListResult->SelectItem(0, false);
}

void ContentExcept::OnResultSelect(TNotifyUI &) {
  if (!m_pListResult)
    return;
  const int index = m_pListResult->GetCurSel();
  CControlUI *row = index >= 0 ? m_pListResult->GetItemAt(index) : nullptr;
  // Covers a cleared selection as well, such as the one OnSubmitted makes on purpose.
  if (!row || row->GetName() == "ListEmptyRow")
    return;
  const std::string examNo = row->GetText();
  for (const RESULT_DATA &record : m_lsResult) {
    if (record.examNo != examNo)
      continue;
    // Starts from a blank answer, so that nothing of the paper shown before remains in it.
    m_answer = _RECOG_ANSWER();
    ResultDataToAnswer(m_answer, record);
    // Kept whole, because Submit takes from it the fields that the edited answer is not relied on
    // for, such as class, room and seat.
    m_current = record;
    m_pSelectedRow = row;
    LoadImages(examNo);
    return;
  }
}

void ContentExcept::OnPageIndexSelect(TNotifyUI &) {
  CControlUI *item = ChosenItem(m_pComboIndex);
  // A tag of 0 marks the selection that ShowPage makes while building the picker; reloading on it
  // would fetch the same page again. Otherwise the tag is the page number, counted from 1.
  if (item && item->GetTag() != 0)
    LoadResults(static_cast<int>(item->GetTag()));
}

void ContentExcept::OnViewSelect(TNotifyUI &) {
  if (!ExamAndCourseChosen() || !m_pComboSelectExcept)
    return;
  const int index = m_pComboSelectExcept->GetCurSel();
  // Any other index keeps the current view, but the list is still loaded again from page 1.
  if (index == 0 || index == 1)
    m_nView = index;
  m_nPage = 1;
  LoadResults(1);
}

// Empties the list even without a chosen course, so rows of the other kind do not stay on show;
// the reload itself needs both exam and course.
void ContentExcept::OnFilterChange(TNotifyUI &) {
  if (m_pEditor)
    m_pEditor->Reset();
  EmptyList();
  m_nPage = 1;
  LoadObjectiveQuestions();
  if (ExamAndCourseChosen())
    LoadResults(1);
}

void ContentExcept::OnPrevPage(TNotifyUI &) {
  if (m_nPage != 1)
    LoadResults(m_nPage - 1);
}

void ContentExcept::OnNextPage(TNotifyUI &) {
  const int rows = m_pListResult ? static_cast<int>(m_lsResult.size()) : 0;
  // A short page is loaded again instead of moving on. With 20 a page, 20 rows lead to the next
  // page, while fewer mean either the last page or that corrected papers were taken out. In the
  // second case later papers have moved up into this page, and going on would skip them.
  LoadResults(rows < m_nPageSize ? m_nPage : m_nPage + 1);
}

void ContentExcept::LoadImages(const std::string &examNo) {
  if (m_pEditor)
    m_pEditor->Reset();
  auto images = std::make_shared<std::vector<SharedBitmap>>();
  auto message = std::make_shared<std::string>();
  // Copied here, since the user may choose another course while the images are being fetched.
  const std::string courseId = m_strCourseId;
  const unsigned load = ++m_nImageLoad;
  ShowLoading(0, "正在获取图片");
  RunAsync(
      0,
      [images, message, courseId, examNo](int) {
        return FetchPaperImages(*message, courseId, examNo, *images);
      },
      [this, images, load](int, int result) {
        // When rows are clicked in quick succession, just the images of the last one are shown.
        if (load != m_nImageLoad)
          return;
        m_vecImages = std::move(*images);
        ShowImages(result);
      });
}

void ContentExcept::ShowImages(int nResult) {
  ShowLoading(-1, nullptr);
  // Other failures are let through as long as there is at least one image to show.
  if (m_vecImages.empty() || nResult == kHostNotResolved) {
    ::MessageBox(m_hWnd, kNetworkErrorText, "错误", MB_ICONERROR);
    return;
  }
  if (!m_pEditor)
    return;
  // The editor takes two pages. A paper with a single image leaves the second one empty, and
  // images after the second are not passed on.
  SharedBitmap pages[2];
  pages[0] = m_vecImages[0];
  if (m_vecImages.size() > 1)
    pages[1] = m_vecImages[1];
  PanelEditor::SetRecogTemplate(m_strTemplate, 0, nullptr);
  m_pEditor->SetQuestionKinds(&m_mapQuestionType);
  m_pEditor->SetPresetScroll(1);
  m_pEditor->ShowPaper(
      m_answer, pages, [this](TNotifyUI &msg) { Submit(msg); }, nullptr, true, nullptr, 0);
  if (m_pComboPage) {
    // Clearing the choice first makes the selection of page 0 a change even if it was already
    // chosen, so OnImagePageSelect runs and the zoom label fits the new paper.
    m_pComboPage->SelectItem(-1, false, false);
    m_pComboPage->SelectItem(0);
  }
  if (CControlUI *modify = m_pEditor->FindSubControl("ButtonModify"))
    modify->SetFocus();
}

void ContentExcept::LoadObjectiveQuestions() {
  // Emptied at once, so the kinds of the former course are not applied while the new ones load or
  // if loading fails.
  m_mapQuestionType.clear();
  CControlUI *exam = ChosenItem(m_pComboExam);
  if (!exam)
    return;
  const std::string examId = exam->GetUserData();
  CControlUI *course = ChosenItem(m_pComboCourse);
  const std::string courseName = course ? std::string(course->GetText()) : std::string();
  auto types = std::make_shared<std::map<std::string, int>>();
  const unsigned load = ++m_nTypesLoad;
  RunAsync(
      0,
      [types, examId, courseName](int) {
        std::string message;
        std::list<_EXAM_SUBJECT> courses;
        // The message is not passed on: a failure here brings up no box and leaves the kinds
        // empty.
        if (g_NetwkServer->ListCourses(message, examId.c_str(), courses, 0) < 0)
          return -1;
        for (const _EXAM_SUBJECT &candidate : courses) {
          // The course is matched by the name shown in the combo, and the first match decides.
          if (candidate.courseName != courseName)
            continue;
          Json::Value questions;
          if (g_NetwkServer->ListObjectiveQuestions(message, candidate.paperTemplateId, questions) <
              0)
            return -1;
          for (const Json::Value &question : questions) {
            // The question number may arrive as text or as a number; both 12 and "12" become the
            // key "12", so lookups need one form. A kind that is not numeric is stored as 0.
            const Json::Value &number = question["questionNum"];
            const std::string key =
                number.isString() ? number.asString() : std::to_string(number.asInt64());
            const Json::Value &type = question["selectType"];
            (*types)[key] = type.isNumeric() ? type.asInt() : 0;
          }
          return 0;
        }
        // No course of that name was found, which counts as a failure.
        return -1;
      },
      [this, types, load](int, int result) {
        if (load == m_nTypesLoad && result >= 0)
          m_mapQuestionType = std::move(*types);
      });
}

void ContentExcept::LoadPaperTemplate(int nCategory) {
  std::string templateId = m_strTemplateId;
  // For this category the id may hold several parts joined by colons, of which the first is used:
  // "12:34" becomes "12". Without a colon, find returns npos and substr keeps the whole id.
  if (nCategory == 3)
    templateId = templateId.substr(0, templateId.find(':'));
  auto config = std::make_shared<std::string>();
  const unsigned load = ++m_nTemplateLoad;
  RunAsync(
      0,
      [config, templateId](int) {
        std::string message;
        return g_NetwkServer->GetPaperTemplate(message, templateId.c_str(), config.get(), nullptr);
      },
      [this, config, load](int, int result) {
        if (load == m_nTemplateLoad && result >= 0)
          m_strTemplate = *config;
      });
}

void ContentExcept::Submit(TNotifyUI &) {
  if (!m_pSelectedRow || !m_pEditor)
    return;
  RecogErrorMask mask = 0;
  // The edits are refused if the commit fails or if it sets any bit in mask. For a mask with a
  // known text, that text replaces the editor's message.
  if (m_pEditor->CommitEdits(m_answer, mask, m_strMessage, 0, std::string(), std::string(), false) <
          0 ||
      mask != 0) {
    const char *text = nullptr;
    if (mask != 0 && ErrorKindText(text, mask) >= 0 && text)
      m_strMessage = text;
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
    return;
  }
  RESULT_DATA record;
  AnswerToResultData(record, m_answer);
  // These fields come from the record as it was loaded, not from the editor.
  record.classId = m_current.classId;
  record.name = m_current.name;
  record.schoolId = m_current.schoolId;
  record.examRoom = m_current.examRoom;
  record.seatNo = m_current.seatNo;
  record.originalValue = m_current.originalValue;
  record.originalChooseValue = m_current.originalChooseValue;
  record.scanPlace = m_current.scanPlace;
  record.scanAccountName = m_current.scanAccountName;
  record.scanAccountId = m_current.scanAccountId;
  // The list's copy gets the corrected answers too, because selecting the row again rebuilds the
  // answer from it without asking the server.
  for (RESULT_DATA &shown : m_lsResult)
    if (shown.examNo == record.examNo) {
      shown.objectiveAnswerStr = record.objectiveAnswerStr;
      shown.chooseQuestionNo = record.chooseQuestionNo;
    }
  // Worked out from the status the paper was loaded with: a paper loaded with 3 is sent as 5. For
  // a status without a mapping, the one from the edited answer is kept.
  record.status = ResolvedExceptStatus(m_current.status, record.status);

  auto papers = std::make_shared<std::list<RESULT_DATA>>(1, record);
  auto message = std::make_shared<std::string>();
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  // The handle is copied so that the work can post to the window without going through the page.
  HWND window = m_hWnd;
  ShowLoading(0, "正在提交数据");
  RunAsync(
      0,
      [papers, message, ids, window](int) {
        const int result =
            g_NetwkServer->SubmitScanResults(*message, ids, *papers, false, false, false, false);
        if (result < 0)
          return result;
        // The overlay says so for a moment before the list moves on.
        PostMessage(window, WM_SHOW_LOADING, 0, reinterpret_cast<LPARAM>("提交成功"));
        // The pause is on the pool thread, so the window goes on handling messages. The posted
        // text is a string literal and therefore still exists when the message is read.
        Sleep(500);
        return 0;
      },
      [this, message](int, int result) {
        ShowLoading(-1, nullptr);
        if (result < 0) {
          ::MessageBox(m_hWnd, message->c_str(), "错误", MB_ICONERROR);
          return;
        }
        // Sent and not posted, so OnSubmitted has finished before this callback returns.
        SendMessage(m_hWnd, WM_EXCEPT_REFRESH, 0, 0);
      });
}

void ContentExcept::OnSubmitted() {
  if (m_pEditor)
    m_pEditor->Reset();
  if (!m_pListResult)
    return;
  // Null or -1 here means that the list was emptied or loaded again while the submit was on its
  // way; there is then no row to move on from.
  const int index = m_pSelectedRow ? m_pListResult->GetItemIndex(m_pSelectedRow) : -1;
  if (index < 0)
    return;
  // Without this, selecting the same index again would be no change, and the next paper would not
  // open.
  m_pListResult->SelectItem(-1, false);
  if (m_nView == 1) {
    m_pListResult->SelectItem(index, false); // shown anew with its correction
  } else {
    // Copied before RemoveAt, which deletes the row that holds the text.
    const std::string examNo = m_pSelectedRow->GetText();
    m_pListResult->RemoveAt(index);
    m_pSelectedRow = nullptr;
    std::erase_if(m_lsResult,
                  [&examNo](const RESULT_DATA &record) { return record.examNo == examNo; });
    // The corrected paper leaves the group now filtered for, so that group's count goes down
    // without asking the server.
    if (MultipleChosen())
      --m_nMultiCount;
    else
      --m_nMissCount;
    ShowCounts();
  }
  // After a removal the same index belongs to the following row: taking row 1 out of 3 leaves 2
  // rows, and index 1 is the former last one. If the last row itself was removed, the new last row
  // is selected.
  const int rows = m_pListResult->GetCount();
  if (index < rows) {
    // In view 1 the row has been selected again above, and a second selection is not needed.
    if (m_pListResult->GetCurSel() != index)
      m_pListResult->SelectItem(index, false);
    return;
  }
  if (rows > 0) {
    m_pListResult->SelectItem(rows - 1, false);
    return;
  }
  // A blank notification will do, as both paging handlers ignore their argument.
  TNotifyUI click;
  // The page is used up. With m_lsResult now empty, OnNextPage loads the current page number
  // again, which brings up the papers that moved into it. On the last page the previous one is
  // loaded, and with neither button enabled the list stays empty.
  if (CControlUI *next = FindSubControl("ButtonNext"); next && next->IsEnabled())
    OnNextPage(click);
  else if (CControlUI *prev = FindSubControl("ButtonPrev"); prev && prev->IsEnabled())
    OnPrevPage(click);
}

void ContentExcept::OnBoxClicked(LPARAM lParam) {
  // The message's lParam is the question to select in the editor.
  if (m_pEditor)
    m_pEditor->SelectQuestion(static_cast<int>(lParam));
}

int ContentExcept::ChosenImage() const {
  // With no page chosen the combo reports -1, which is raised to 0 so that the tools act on the
  // first image.
  return m_pComboPage ? std::max(m_pComboPage->GetCurSel(), 0) : 0;
}

void ContentExcept::ShowZoom(int nZoom) {
  // -1 means that there is no zoom to show, so the label keeps its text.
  if (nZoom != -1 && m_pLabelZoom)
    m_pLabelZoom->SetText(FormatText("%d%%", nZoom).c_str());
}

void ContentExcept::OnImagePageSelect(TNotifyUI &) {
  if (!m_pEditor || !m_pComboPage || m_pComboPage->GetCurSel() < 0)
    return;
  m_pEditor->SelectPage(m_pComboPage->GetCurSel());
  // Restores the zoom that belongs to the chosen page, and the label follows it.
  ShowZoom(m_pEditor->RestoreZoom(m_pComboPage->GetCurSel()));
}

void ContentExcept::OnZoom(TNotifyUI &msg) {
  // The two zoom buttons share this handler; the flag is true for the zoom-out button and false
  // for the other.
  if (m_pEditor)
    ShowZoom(m_pEditor->StepZoom(ChosenImage(), msg.pSender->GetName() == "Except_ButtonZoomOut"));
}

void ContentExcept::OnRotate(TNotifyUI &msg) {
  if (m_pEditor)
    m_pEditor->RotateImage(ChosenImage(), msg.pSender->GetName() == "Except_ButtonLeft");
}

void ContentExcept::OnFit(TNotifyUI &msg) {
  // The original-size button asks for 100 and the fit button for 0. The label shows the zoom that
  // SetZoom returns, not the one asked for.
  if (m_pEditor)
    ShowZoom(m_pEditor->SetZoom(ChosenImage(),
                                msg.pSender->GetName() == "Except_ButtonFitOriginal" ? 100 : 0));
}
