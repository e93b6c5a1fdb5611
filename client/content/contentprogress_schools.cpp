// The scan progress page's school views: per-school pages with the page bar, the course
// filter, and the school search with its result list driven by mouse and keys.
#include <content/contentprogress.h>

#include <content/combochoice.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <windowmessages.h>

#include <ui/combo.h>
#include <ui/event.h>

#include <win/message_queue.h>

#include <algorithm>

using namespace DuiLib;

namespace {

constexpr char kAllChoice[] = "全部";
// All bits set, so it can't be mistaken for the index of a row; 0 would mean that the first row
// has its details open.
constexpr UINT_PTR kNoOpenRow = static_cast<UINT_PTR>(-1);
constexpr WPARAM kPlainLeftPress = 1;

// A text set by the page itself, which its change handler ignores.
void SetOwnText(CControlUI *edit, const std::string &text) {
  // The mark covers just a change reported while SetText runs, since the tag is back at 0 right
  // after. A null edit is skipped, so callers may pass on a failed lookup.
  if (!edit)
    return;
  edit->SetTag(1);
  edit->SetText(text.c_str());
  edit->SetTag(0);
}

} // namespace

// Reads the course from the filter only while its container is visible, so a selection left in a
// hidden filter doesn't narrow the query. An empty id stands for all courses.
void ContentProgress::QuerySchools(unsigned nPage) {
  CControlUI *courseFilter = FindSubControl("ContainerCourseDetail");
  const std::string courseId = courseFilter && courseFilter->IsVisible()
                                   ? ChosenUserData(m_pComboCourseDetail)
                                   : std::string();
  RunPagedQuery(courseId, std::string(), nPage, true, "正在学校信息");
}

void ContentProgress::QueryCourses(const std::string &courseId, const std::string &schoolId,
                                   unsigned nPage) {
  RunPagedQuery(courseId, schoolId, nPage, false, "正在获取科目信息");
}

// Shared by the school and course queries. It first voids what is on display, then has the work
// part fill a shared Page and the reply part move its rows into m_listStatistics on success.
void ContentProgress::RunPagedQuery(const std::string &courseId, std::string schoolId,
                                    unsigned nPage, bool bSortByName, const char *pText) {
  // The number taken here travels with the reply. Detail loads are counted up as well, because the
  // rows they would open under are removed below.
  const unsigned query = ++m_nQuery;
  ++m_nDetail;
  // The fill reads m_listStatistics slice by slice, so it has to stop before the records and rows
  // are cleared.
  m_fill.Cancel();
  m_pager.ClearButtons();
  m_listStatistics.clear();
  if (m_pListItem) {
    m_pListItem->RemoveAll();
    m_pListItem->SetTag(kNoOpenRow);
  }
  SetOwnText(FindSubControl("EditPage"), "");
  const AreaScope scope = ScopeOfChosenExam();
  // Asked for by id: the own school is found on whichever page it would be.
  if (scope.ownSchoolOnly && schoolId.empty())
    schoolId = scope.areaId;
  struct Page {
    StatisticsList rows;
    int total = 0;
    std::string message;
  };
  // Shared by the work part and the reply part. Everything else the work part needs is copied into
  // its capture, so it doesn't read members while the page goes on changing.
  auto reply = std::make_shared<Page>();
  const std::string examId = m_strExamId;
  const int size = static_cast<int>(m_pager.m_nPageSize);
  ShowLoading(0, pText);
  RunAsync(
      static_cast<int>(nPage),
      [reply, examId, courseId, schoolId, size, bSortByName, scope](int page) {
        std::list<_SCAN_STATISTICS> records;
        const int result = g_NetwkServer->FindPageSchoolScanStatistics(
            reply->message, examId.c_str(), courseId.c_str(), schoolId.c_str(), page, size,
            &reply->total, &records);
        if (result < 0)
          return result;
        reply->rows.assign(std::make_move_iterator(records.begin()),
                           std::make_move_iterator(records.end()));
        // This orders the rows inside the fetched page; which rows belong to the page was already
        // settled by the platform.
        if (bSortByName)
          SortBySchoolName(reply->rows);
        // Rows outside the user's own school are dropped, and the total is set to 1 so that the
        // page bar offers no further pages.
        if (scope.ownSchoolOnly) {
          std::erase_if(reply->rows,
                        [&scope](const _SCAN_STATISTICS &row) { return !scope.Passes(row); });
          reply->total = 1;
        }
        return static_cast<int>(reply->rows.size());
      },
      [this, reply, query](int page, int result) {
        // An overtaken reply leaves at once and touches nothing, not even the loading display,
        // which by now belongs to the newer query.
        if (query != m_nQuery)
          return;
        if (result < 0) {
          ShowLoading(-1, nullptr);
          m_pager.ShowNoRows();
          ShowLoadFailure(m_hWnd, reply->message);
          return;
        }
        m_listStatistics = std::move(reply->rows);
        if (m_listStatistics.empty())
          m_pager.ShowNoRows();
        else {
          m_pager.m_nCurrentPage = static_cast<unsigned>(page);
          // A negative total is raised to 0 before the cast; -1 would otherwise turn into
          // 4294967295 rows.
          ShowPager(static_cast<unsigned>(std::max(reply->total, 0)));
        }
        FillList();
      });
}

void ContentProgress::ShowPager(unsigned total) { m_pager.Show(total); }

// Item 0 of the filter stands for all courses and any later item for one course. The search
// controls are shown just for one course, as the school table is needed there alone.
void ContentProgress::OnCourseDetailSelect(TNotifyUI &) {
  if (!m_pComboCourseDetail || m_pComboCourseDetail->GetCurSel() < 0)
    return;
  const bool oneCourse = m_pComboCourseDetail->GetCurSel() > 0;
  for (const char *name : {"LabelSchoolDetail", "EditSchoolSearch", "ButtonSchoolSearch"})
    SetVisible(name, oneCourse);
  SetVisible("SelectPage", oneCourse);
  if (!oneCourse) {
    // Back to the course sums; the query resets the search as it refills the filter.
    RunQuery();
    return;
  }
  // The table is loaded on the first choice of a course and reused for later ones until
  // ResetSchoolSearch empties it. LoadSchoolTable ends in ApplyCourseFilter too, so both branches
  // lead to the same step.
  if (m_mapSchools.Empty())
    LoadSchoolTable();
  else
    ApplyCourseFilter();
}

void ContentProgress::ResetSchoolSearch() {
  m_mapSchools.Clear();
  m_nHotSchool = 0;
  if (!m_pResultSchoolList)
    return;
  m_pResultSchoolList->RemoveAll();
  // The empty id of this entry is what makes a query cover all schools.
  AddResult(kAllChoice, "", false);
}

void ContentProgress::LoadSchoolTable() {
  auto schools = std::make_shared<std::list<_EXAM_SCHOOL>>();
  auto message = std::make_shared<std::string>();
  const std::string examId = m_strExamId;
  const unsigned load = ++m_nSchoolLoad;
  ShowLoading(0, "正在获取学校信息");
  RunAsync(
      0,
      [schools, message, examId](int) {
        return g_NetwkServer->ListSchools(*message, examId.c_str(), *schools);
      },
      [this, schools, message, load](int, int result) {
        if (load != m_nSchoolLoad)
          return;
        ShowLoading(-1, nullptr);
        if (result < 0) {
          ShowLoadFailure(m_hWnd, *message);
          return;
        }
        const AreaScope scope = ScopeOfChosenExam();
        // A user bound to one school gets just that school in the table, so the search can't offer
        // others.
        for (const _EXAM_SCHOOL &school : *schools)
          if (!scope.ownSchoolOnly || school.orgId == scope.areaId)
            m_mapSchools.Add(school.schoolName, school.orgId);
        // The list shows what an empty search shows: thousands of items would only hold
        // the window.
        if (m_pResultSchoolList)
          for (const auto &[name, id] : m_mapSchools.Matches("", kMostResults))
            AddResult(name, id, false);
        ApplyCourseFilter();
      });
}

void ContentProgress::ApplyCourseFilter() {
  if (!m_pResultSchoolList)
    return;
  // With nothing selected the first entry is chosen and the update message posted; this call then
  // starts no query itself.
  if (m_pResultSchoolList->GetCurSel() < 0) {
    if (m_pResultSchoolList->GetCount() > 0)
      m_pResultSchoolList->SelectItem(0, false, false);
    PostMessage(m_hWnd, WM_PROGRESS_UPDATE, 0, 0);
    return;
  }
  const CControlUI *chosen = m_pResultSchoolList->GetItemAt(m_pResultSchoolList->GetCurSel());
  QueryCourses(ChosenUserData(m_pComboCourseDetail), std::string(chosen->GetUserData()), 1);
}

// Builds one entry and hands it to the list, which owns it from then on. The id goes into the user
// data, where the queries read it; the item is returned so that a caller can select it.
CListLabelElementUI *ContentProgress::AddResult(const std::string &text, const std::string &id,
                                                bool tip) {
  auto *item = new CListLabelElementUI;
  item->SetText(text.c_str());
  item->SetUserData(id.c_str());
  item->SetFixedWidth(218);
  item->SetFixedHeight(28);
  item->SetAttribute("padding", "1,0,1,0");
  if (tip)
    item->SetToolTip(text.c_str());
  item->OnEvent += MakeDelegate(this, &ContentProgress::OnResultItemEvent);
  m_pResultSchoolList->Add(item);
  return item;
}

// Selects the entry under the pointer, which is why a later press needs no hit test. Returning
// true lets the item carry on with its own event handling.
bool ContentProgress::OnResultItemEvent(void *pParam) {
  auto *event = static_cast<TEventUI *>(pParam);
  if (event->Type != UIEVENT_MOUSEENTER || !m_pResultSchoolList ||
      !m_pResultSchoolList->IsVisible())
    return true;
  const int index = m_pResultSchoolList->GetItemIndex(event->pSender);
  if (index >= 0) {
    m_nHotSchool = index;
    m_pResultSchoolList->SelectItem(index, false, false);
  }
  return true;
}

void ContentProgress::OnSchoolSearchChanged(TNotifyUI &) {
  if (!m_pEditSchoolSearch || m_pEditSchoolSearch->GetTag() != 0)
    return;
  SearchSchools(std::string(m_pEditSchoolSearch->GetText()));
}

// Rebuilds the results for the text. An empty text and \"全部\" both put the \"全部\" entry first, but
// just the latter selects it; a school whose name equals the text is selected as well, ready for
// Enter.
void ContentProgress::SearchSchools(const std::string &text) {
  if (!m_pResultSchoolList)
    return;
  m_pResultSchoolList->RemoveAll();
  const bool all = text == kAllChoice;
  if (text.empty() || all) {
    CListLabelElementUI *item = AddResult(kAllChoice, "", false);
    if (all)
      m_pResultSchoolList->SelectItem(m_pResultSchoolList->GetItemIndex(item), false, false);
  }
  for (const auto &[name, id] : m_mapSchools.Matches(text, kMostResults)) {
    CListLabelElementUI *item = AddResult(name, id, true);
    if (name == text)
      m_pResultSchoolList->SelectItem(m_pResultSchoolList->GetItemIndex(item), false, false);
  }
  // Without a match the list still gets one entry, so there is something to choose.
  if (m_pResultSchoolList->GetCount() == 0)
    AddResult(kAllChoice, "", false);
  m_pResultSchoolList->SetVisible(true);
}

// Empties the edit but keeps the entries of the last search, whereas OnSchoolSearchAll rebuilds
// them for an empty text.
void ContentProgress::OnSchoolSearchFocus(TNotifyUI &) {
  SetOwnText(m_pEditSchoolSearch, "");
  ShowSchoolResults();
}

void ContentProgress::OnSchoolSearchAll(TNotifyUI &) {
  SetOwnText(m_pEditSchoolSearch, "");
  SearchSchools("");
  ShowSchoolResults();
}

void ContentProgress::ShowSchoolResults() {
  if (!m_pResultSchoolList || !m_pEditSchoolSearch)
    return;
  const CControlUI *parent = m_pResultSchoolList->GetParent();
  const RECT edit = m_pEditSchoolSearch->GetPos();
  // The list is placed relative to its parent, while GetPos is in window coordinates. With the
  // edit's left at 300 and bottom at 90, and a parent at 100,40, the list goes to 200,50.
  const RECT origin = parent ? parent->GetPos() : RECT{};
  // Right under the edit.
  m_pResultSchoolList->SetFixedXY(SIZE{edit.left - origin.left, edit.bottom - origin.top});
  m_pResultSchoolList->SetFixedWidth(220);
  m_pResultSchoolList->SetFixedHeight(170);
  // The last hovered index may lie beyond a list that has since become shorter.
  if (m_nHotSchool >= 0 && m_nHotSchool < m_pResultSchoolList->GetCount())
    m_pResultSchoolList->SelectItem(m_nHotSchool, false, false);
  m_pResultSchoolList->SetVisible(true);
}

bool ContentProgress::OnListInput(UINT uMsg, WPARAM nValue) {
  if (!m_pResultSchoolList || !m_pResultSchoolList->IsVisible())
    return false;
  // The flags must equal 1 exactly, so a press with Ctrl or Shift held is not taken.
  const bool press = uMsg == WM_LBUTTONDOWN && nValue == kPlainLeftPress;
  const bool key = uMsg == WM_KEYDOWN;
  const int chosen = m_pResultSchoolList->GetCurSel();
  if (press || (key && nValue == VK_RETURN)) {
    PostMessage(m_hWnd, WM_PROGRESS_UPDATE, 0, 0);
    return true;
  }
  if (key && nValue == VK_UP) {
    if (chosen > 0)
      m_pResultSchoolList->SelectItem(chosen - 1, false, false);
    return true;
  }
  if (key && nValue == VK_DOWN) {
    // With no selection chosen is -1, so Down goes to entry 0. At either end the key is still
    // taken but moves nothing.
    if (chosen + 1 < m_pResultSchoolList->GetCount())
      m_pResultSchoolList->SelectItem(chosen + 1, false, false);
    return true;
  }
  return false;
}

// Queries the selected entry, or the first when none is selected; an empty list gives an empty id
// and so all schools.
void ContentProgress::ApplyChosenSchool() {
  if (!m_pResultSchoolList)
    return;
  const int count = m_pResultSchoolList->GetCount();
  const int chosen = std::max(m_pResultSchoolList->GetCurSel(), 0);
  const CControlUI *item = count > 0 ? m_pResultSchoolList->GetItemAt(chosen) : nullptr;
  QueryCourses(ChosenUserData(m_pComboCourseDetail),
               item ? std::string(item->GetUserData()) : std::string(), 1);
  // Set as the page's own text: a change seen as typing would start a search and show the list
  // again.
  SetOwnText(m_pEditSchoolSearch, item ? std::string(item->GetText()) : std::string());
  m_pResultSchoolList->SetVisible(false);
}
