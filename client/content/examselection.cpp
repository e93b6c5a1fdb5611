// The exam and course choice most pages start with: the exam list and the chosen exam's
// courses are loaded on the pool and fill the two combos on the UI thread; the exam list's
// hand-over or the page kind's remembered choice is selected again; a change asks first
// when the page has content to lose.
#include <content/contentbase.h>

#include <content/contentlocal.h>
#include <content/coursemerge.h>
#include <content/pagekinds.h>
#include <content/result/contentpattern.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <ui/list.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <algorithm>
#include <utility>

using namespace DuiLib;

namespace {

// The user data is what FindItemByUserData compares later. The tag holds the split flag for an
// exam and the art category for a course.
CListLabelElementUI *NewComboItem(const std::string &text, const std::string &userData,
                                  UINT_PTR tag) {
  auto *item = new CListLabelElementUI;
  item->SetText(text.c_str());
  item->SetToolTip(text.c_str());
  item->SetUserData(userData.c_str());
  item->SetTag(tag);
  return item;
}

// Gives null for a missing combo as well as for one with no choice, whose index is -1.
CControlUI *CurrentItem(CComboUI *combo) {
  return combo && combo->GetCurSel() >= 0 ? combo->GetItemAt(combo->GetCurSel()) : nullptr;
}

// Parts are compared whole: "12" is found in "12:112" but not in "112:5". An empty list counts as
// one empty part.
bool HasColonPart(const std::string &ids, const std::string &id) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = ids.find(':', start);
    if (ids.compare(start, end == std::string::npos ? std::string::npos : end - start, id) == 0)
      return true;
    if (end == std::string::npos)
      return false;
    // After a trailing colon this equals the length, which compare still accepts as an empty last
    // part.
    start = end + 1;
  }
}

constexpr int kItemFont = 23;

} // namespace

void ShowComboPlaceholder(CComboUI *combo, bool show) {
  // The placeholder is looked up from the combo's parent, so without a container as parent there
  // is nothing to show or hide.
  auto *parent = combo ? dynamic_cast<CContainerUI *>(combo->GetParent()) : nullptr;
  if (!parent)
    return;
  if (CControlUI *placeholder = parent->FindSubControl(_T("ComboText")))
    placeholder->SetVisible(show);
}

int ContentBase::LoadExams(int nSkipState7) {
  // The load keeps its own list, text and generation: an earlier load still running fills
  // its own list, and its reply is dropped.
  auto exams = std::make_shared<ExamList>();
  auto message = std::make_shared<std::string>();
  m_pExamList = exams;
  // The completion compares this number with its own, so only the newest load fills the combo.
  const unsigned generation = ++m_nExamLoad;
  ShowLoading(0, "(1/4)正在获考试信息");
  int posted = RunAsync(
      0,
      [exams, message, nSkipState7](int) {
        return g_NetwkServer->ListExams(*message, nSkipState7 != 0, 0, *exams);
      },
      [this, exams, message, generation](int, int result) {
        if (generation != m_nExamLoad)
          return;
        m_strMessage = *message;
        FillExamCombo(*exams, result);
      });
  // Without a posted task no completion would take the loading text away.
  if (posted < 0)
    ShowLoading(-1, nullptr);
  return 0;
}

void ContentBase::FillExamCombo(const ExamList &exams, int nResult) {
  PostMessage(m_hWnd, WM_FIX_HEADER_WIDTH, 0, 0);
  ShowLoading(-1, nullptr);
  // A failed load leaves the old items, maps and hand-over as they were.
  if (nResult < 0)
    return;
  ++m_nCourseLoad; // the courses of the old list are no longer wanted
  if (m_pComboExam) {
    m_pComboExam->RemoveAll();
    m_pComboExam->SetItemFont(kItemFont);
  }
  // Both maps are rebuilt from this list, or exams that have left it would keep their entries.
  m_mapExamOrg.clear();
  g_mapExamFlag.clear();
  m_bLastExamLevel0 = false;
  int chosen = -1;
  for (const _EXAM_ITEM &exam : exams) {
    if (m_pComboExam) {
      m_pComboExam->Add(NewComboItem(exam.name, exam.id, exam.hasSplit ? 1 : 0));
      if (exam.id == g_strChosenIds[0])
        chosen = m_pComboExam->GetCount() - 1;
    }
    if (exam.isLevel4)
      m_mapExamOrg[exam.id] = exam.orgId;
    if (exam.teachMode == 10 || exam.teachMode == 20)
      g_mapExamFlag[exam.id] = std::to_string(exam.teachMode);
    // Overwritten on every pass, so the last exam of the list decides. An empty list leaves it
    // false.
    m_bLastExamLevel0 = exam.isLevel0;
  }
  // The hand-over counts for one load, found or not; kept, it would override the user's choice at
  // the next one.
  g_strChosenIds[0].clear();
  m_vecExams.assign(exams.begin(), exams.end());
  // Comes last because selecting may run OnExamSelect at once, and by then the maps and the exam
  // list must be complete.
  RestoreExam(chosen);
}

// Three sources are tried in order: the exam handed over, a recovered scan cache, then the
// remembered exam.
void ContentBase::RestoreExam(int nChosen) {
  if (!m_pComboExam)
    return;
  if (nChosen >= 0) {
    m_pComboExam->SelectItem(nChosen, false);
    return;
  }
  // A recovery chose the cache's exam and course itself.
  if (IsPaperScanPage(*this) && static_cast<ContentPattern *>(this)->RecoverTempCache() > 0)
    return;
  RememberedSelection memory = SelectionMemoryOf(*this);
  // A remembered exam that is no longer listed gives index -1, so no exam is chosen.
  if (memory.exam && !memory.exam->empty())
    m_pComboExam->SelectItem(FindItemByUserData(*memory.exam, m_pComboExam), false);
}

// Gives the handler's return value when the event ends here: true for other notifications, false
// for a selection that is ignored or held. No value means the selection goes ahead.
std::optional<bool> ContentBase::HoldSelectionForConfirm(CComboUI *combo, const TNotifyUI &msg) {
  if (msg.sType != DUI_MSGTYPE_ITEMSELECT)
    return true;
  if (m_bSelecting)
    return false;
  // lParam is the index chosen before and wParam the new one. With no former choice, -1, there is
  // nothing to ask about.
  if (m_bConfirmChange && static_cast<int>(msg.lParam) != -1) {
    // Put the old choice back until the user confirms that the scans may be cleared.
    m_bSelecting = 1;
    // Putting the choice back raises a selection event of its own; m_bSelecting makes the handler
    // ignore it instead of asking again.
    combo->SelectItem(static_cast<int>(msg.lParam), false);
    m_bSelecting = 0;
    // Posted, so the question opens after the combo has finished with this notification.
    PostMessage(m_hWnd, WM_CONFIRM_CLEAR, reinterpret_cast<WPARAM>(combo), msg.wParam);
    return false;
  }
  return std::nullopt;
}

bool ContentBase::OnExamSelect(void *pParam) {
  auto *msg = static_cast<TNotifyUI *>(pParam);
  if (std::optional<bool> held = HoldSelectionForConfirm(m_pComboExam, *msg))
    return *held;
  CControlUI *item = CurrentItem(m_pComboExam);
  if (!item)
    return true;
  ShowComboPlaceholder(m_pComboExam, false);
  // Kept for RefuseLateCourseList, because the id changes now while the reply comes later.
  const std::string formerExam = m_strExamId;
  // A change the operator confirmed may empty the page; only an unconfirmed one is refused.
  const bool confirmed = std::exchange(m_bChangeConfirmed, false);
  m_strExamId = item->GetUserData();
  m_pComboExam->SetToolTip(item->GetText().c_str());
  // ReloadScans reads m_strExamId, so the new id has to be in place already.
  if (auto *local = dynamic_cast<ContentLocal *>(this))
    local->ReloadScans();

  auto courses = std::make_shared<CourseList>();
  auto message = std::make_shared<std::string>();
  const unsigned generation = ++m_nCourseLoad;
  const int kind = CourseListKindOf(*this);
  ShowLoading(0, "(2/4)正在获取科目");
  int posted = RunAsync(
      0,
      [courses, message, examId = m_strExamId, kind](int) {
        return g_NetwkServer->ListCourses(*message, examId.c_str(), *courses, kind);
      },
      [this, courses, message, generation, formerExam, confirmed](int, int result) {
        // An outdated reply leaves the loading text alone, because it belongs to the newer load.
        if (generation != m_nCourseLoad)
          return;
        // Papers made while the list was on its way belong to the former exam's course: a
        // late list never empties them unless the operator said they may go.
        if (!confirmed && HoldsUnsavedBatch()) {
          RefuseLateCourseList(formerExam);
          return;
        }
        m_strMessage = *message;
        FillCourseCombo(*courses, result);
      });
  if (posted < 0)
    ShowLoading(-1, nullptr);
  return true;
}

// Undoes the exam change: id, selection and tooltip. The course combo still holds the former
// exam's courses, as it is filled only once a reply is accepted.
void ContentBase::RefuseLateCourseList(const std::string &formerExam) {
  ShowLoading(-1, nullptr);
  m_strExamId = formerExam;
  const int former = FindItemByUserData(formerExam, m_pComboExam);
  if (m_pComboExam && former >= 0) {
    // The flag keeps this selection from loading the courses once more.
    m_bSelecting = 1;
    m_pComboExam->SelectItem(former, false);
    m_bSelecting = 0;
    m_pComboExam->SetToolTip(m_pComboExam->GetItemAt(former)->GetText().c_str());
  }
  ::MessageBox(m_hWnd, LateCourseListText(), "提示", MB_OK);
}

void ContentBase::FillCourseCombo(CourseList &courses, int) {
  ShowLoading(-1, nullptr);
  const std::vector<_EXAM_SUBJECT> entries = FillCourseItems(courses);
  int chosen = -1;
  const bool paperScan = IsPaperScanPage(*this);
  // FillCourseItems adds one item per entry in the same order, so an index here is also the
  // combo's index.
  for (std::size_t index = 0; index < entries.size() && m_pComboCourse; ++index) {
    const _EXAM_SUBJECT &entry = entries[index];
    // Course "12:13" with template "7" gives "12:13|7", and a bare "13" from a launch is replaced
    // by that whole text.
    const std::string userData = entry.courseId + "|" + entry.paperTemplateId;
    // A URL launch leaves a bare course id here; it becomes the item's user data. Ids
    // compare whole, so "12" never takes "112".
    if (paperScan && !g_strLastCoursePattern.empty() &&
        g_strLastCoursePattern.find('|') == std::string::npos &&
        HasColonPart(entry.courseId, g_strLastCoursePattern))
      g_strLastCoursePattern = userData;
    if (entry.courseId == g_strChosenIds[1])
      chosen = static_cast<int>(index);
  }
  ShowComboPlaceholder(m_pComboCourse, true);
  OnCourseListLoaded();
  g_strChosenIds[1].clear();
  RestoreCourse(chosen);
}

// Returns the merged entries in the order of the combo's items and empties the list passed in.
// Without a combo the entries are still returned.
std::vector<_EXAM_SUBJECT> ContentBase::FillCourseItems(CourseList &courses) {
  if (m_pComboCourse) {
    m_pComboCourse->RemoveAll();
    m_pComboCourse->SetItemFont(kItemFont);
  }
  std::vector<_EXAM_SUBJECT> entries = MergeCourseParts(courses);
  courses.clear();
  for (const _EXAM_SUBJECT &entry : entries) {
    if (!m_pComboCourse)
      break;
    // A rescan count of 3 shows as "数学(3)". The suffix is in the text alone, so the ids in the
    // user data stay unchanged.
    std::string text = entry.rescanCount != 0 ? FormatText("%s(%u)", entry.courseName.c_str(),
                                                           static_cast<unsigned>(entry.rescanCount))
                                              : entry.courseName;
    m_pComboCourse->Add(NewComboItem(text, entry.courseId + "|" + entry.paperTemplateId,
                                     static_cast<UINT_PTR>(entry.artCategory)));
  }
  return entries;
}

// The course handed over goes before the remembered one, which is compared with the whole user
// data, template id included.
void ContentBase::RestoreCourse(int nChosen) {
  if (!m_pComboCourse)
    return;
  if (nChosen >= 0) {
    m_pComboCourse->SelectItem(nChosen, false);
    return;
  }
  RememberedSelection memory = SelectionMemoryOf(*this);
  if (memory.course && !memory.course->empty())
    m_pComboCourse->SelectItem(FindItemByUserData(*memory.course, m_pComboCourse), false);
}

bool ContentBase::OnCourseSelect(void *pParam) {
  auto *msg = static_cast<TNotifyUI *>(pParam);
  if (std::optional<bool> held = HoldSelectionForConfirm(m_pComboCourse, *msg))
    return *held;
  CControlUI *item = CurrentItem(m_pComboCourse);
  if (!item)
    return true;
  ShowComboPlaceholder(m_pComboCourse, false);
  if (CControlUI *sync = FindSubControl(_T("OptionSyncContainer"))) {
    const std::string text = item->GetText();
    // Searched as part of the text, so a rescan count behind the name does not matter.
    const bool mainSubject = text.find("语文") != std::string::npos ||
                             text.find("数学") != std::string::npos ||
                             text.find("英语") != std::string::npos;
    // The page's tag holds a pointer to its navigation control; the option shows only when that
    // control's text names the template page.
    auto *navigation = reinterpret_cast<CControlUI *>(GetTag());
    sync->SetVisible(mainSubject && navigation && navigation->GetText() == "模板设置");
  }
  const std::string userData = item->GetUserData();
  const std::size_t bar = userData.find('|');
  m_strCourseId = userData.substr(0, bar);
  // "12:13|7" splits into course "12:13" and template "7". Without a bar the whole text is the
  // course id and the template id is empty.
  m_strTemplateId = bar == std::string::npos ? std::string() : userData.substr(bar + 1);
  OnCourseSelected(static_cast<int>(item->GetTag()));
  return true;
}

LRESULT ContentBase::OnConfirmClear(UINT, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  auto *combo = reinterpret_cast<CComboUI *>(wParam);
  // The pointer came through a posted message, so it is compared with the page's combos before it
  // is used.
  if (combo != m_pComboExam && combo != m_pComboCourse)
    return 0;
  if (::MessageBox(m_hWnd, "是否清除当前内容？", "询问", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return 0;
  // An exam change needs the mark, since its course list arrives later and would be refused if
  // papers are held. OnExamSelect takes the mark and clears it.
  m_bChangeConfirmed = combo == m_pComboExam;
  // Dropping the selection first makes the former index -1, so HoldSelectionForConfirm lets the
  // next selection through without asking again.
  combo->SelectItem(-1, false);
  combo->SelectItem(static_cast<int>(lParam), false);
  m_bChangeConfirmed = false;
  return 0;
}

int ContentBase::FindItemByUserData(const std::string &text, CComboUI *pCombo) const {
  if (!pCombo)
    return -1;
  for (int i = 0; i < pCombo->GetCount(); ++i)
    if (pCombo->GetItemAt(i)->GetUserData() == text)
      return i;
  return -1;
}
