/*
 * Shows the students of an exam course in a paged list, filtered by county, school, room, query
 * type or exam number, and lets the user view and correct a paper, mark absences, delete scans and
 * export. Choosing a course, school or room leads to LoadStudents, which fetches one page into
 * m_lsRows; ShowRows then fills the list from it in slices. Platform calls run in the work part of
 * RunAsync on copied values, and the reply part updates the controls. Most loads carry a
 * generation number, so that an overtaken reply is dropped. Rows and records must be cleared
 * together, after the running fill is cancelled.
 */
#include <content/contentstatist.h>

#include <content/combochoice.h>
#include <content/paperimages.h>
#include <content/result/answertexts.h>
#include <content/result/paneleditor.h>
#include <errorkind.h>
#include <filehelpers.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/markup_text.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/path_sanitiser.h>

#include <filesystem>

using namespace DuiLib;

namespace {

// These two strings are also the row's state: IsChecked compares the background image with
// kChecked, so a row image must be set from these constants and not from a similar text.
constexpr char kUnchecked[] =
    "file='image\\CTRL_CHECK3_FORE.png' dest='13,12,27,26' source='0,0,14,14'";
constexpr char kChecked[] =
    "file='image\\CTRL_CHECK3_SELECT.png' dest='13,12,27,26' source='0,0,14,14'";
// The message map routes links by this name, and the handlers use it to tell student rows from
// other items in the list.
constexpr char kRowName[] = "ResultDetail";
constexpr char kAllChoice[] = "全部";
constexpr char kSetAbsentLink[] = "<a>设置</a>";
constexpr int kRowHeight = 39;
// The column numbers follow the order of the texts array in ShowRows; moving a column there means
// changing them here.
constexpr int kColumns = 14;
constexpr int kAbsentColumn = 9;
constexpr int kCourseColumn = 4;

bool IsChecked(CControlUI *row) { return std::string(row->GetBkImage()) == kChecked; }

// A missing or non-numeric value gives \"0\", so asInt64 is not called on a value it can't
// convert.
std::string IntText(const Json::Value &value) {
  return std::to_string(value.isNumeric() ? value.asInt64() : 0);
}

// The file name of an export: the exam text and the URL's last part without its query,
// as one component that stays inside the chosen folder.
std::string ExportFileName(const std::string &examText, const std::string &url) {
  // For the exam text \"E\" and a URL ending in /out/list.xlsx?k=1 the tail becomes list.xlsx and
  // the name E-list.xlsx. Without a '?' find gives npos and substr keeps the whole URL.
  std::string tail = url.substr(0, url.find('?'));
  if (const std::size_t slash = tail.rfind('/'); slash != std::string::npos)
    tail = tail.substr(slash + 1);
  return win::SanitisePathComponent(examText + "-" + tail);
}

} // namespace

// Turns the index of the query type combo into the filter that LoadStudents sends. The cases
// therefore depend on the order of the combo's items; index 4, for example, gives the status
// values 1, 1 and 3.
StatistQuery QueryOfType(int type) {
  StatistQuery query;
  auto statuses = [&query](int a, int b, int c) {
    query.status[0] = a;
    query.status[1] = b;
    query.status[2] = c;
  };
  switch (type) {
  case 1:
    statuses(0, 0, 0);
    break;
  case 2:
    query.absentOnly = true;
    break;
  case 3:
    query.offenderOnly = true;
    break;
  case 4:
    statuses(1, 1, 3);
    break;
  case 5:
    statuses(2, 4, 5);
    break;
  // Sets no status, because LoadStudents sends this kind to MissScanResultPage, which takes none.
  case kQueryTypeMissing:
    query.missing = true;
    break;
  case 7:
    statuses(6, 6, 6);
    break;
  // Index 0 ends here and keeps the defaults of StatistQuery.
  default:
    break;
  }
  return query;
}

ContentStatist::ContentStatist(WindowTask *pTask) : ContentBase(604, pTask) {}

// The fill's callbacks hold this page's pointer, so they must not outlive it.
ContentStatist::~ContentStatist() { m_fill.Cancel(); }

// Handlers are bound by control name, so renaming a control in the layout cuts it off without an
// error. Enter in the search edit and the search button share one handler.
DUI_BEGIN_MESSAGE_MAP(ContentStatist, ContentBase)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboPageSize", ContentStatist::OnPageSizeSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboQueryType", ContentStatist::OnQueryTypeSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboCounty", ContentStatist::OnCountySelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboSchool", ContentStatist::OnSchoolSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboRoom", ContentStatist::OnRoomSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, "EditPage", ContentStatist::OnPageEditChanged)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_RETURN, "EditSearch", ContentStatist::OnSearch)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_LINK, "ResultDetail", ContentStatist::OnDetailLink)
DUI_ON_CLICK_CTRNAME("ButtonIndex", ContentStatist::OnIndexClick)
DUI_ON_CLICK_CTRNAME("ButtonPrev", ContentStatist::OnPrevPage)
DUI_ON_CLICK_CTRNAME("ButtonNext", ContentStatist::OnNextPage)
DUI_ON_CLICK_CTRNAME("ButtonJump", ContentStatist::OnJumpPage)
DUI_ON_CLICK_CTRNAME("ButtonSearch", ContentStatist::OnSearch)
DUI_ON_CLICK_CTRNAME("ButtonSearchAll", ContentStatist::OnSearchAll)
DUI_ON_CLICK_CTRNAME("ButtonExport", ContentStatist::OnExport)
DUI_ON_CLICK_CTRNAME("ButtonCheckAll", ContentStatist::OnMarkAllAbsent)
DUI_ON_CLICK_CTRNAME("OptionDeleteCheckAll", ContentStatist::OnCheckAllRows)
DUI_ON_CLICK_CTRNAME("ButtonDelete", ContentStatist::OnDeleteSelected)
DUI_ON_CLICK_CTRNAME("ButtonCourseDelete", ContentStatist::OnClearSchool)
DUI_END_MESSAGE_MAP()

BOOL ContentStatist::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          LRESULT &lResult, DWORD dwMsgMapID) {
  // The base class has the first say; what it handles doesn't reach the refresh below.
  if (ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
    return TRUE;
  if (dwMsgMapID != 0 || uMsg != WM_STATIST_REFRESH)
    return FALSE;
  OnStatistRefresh();
  lResult = 0;
  return TRUE;
}

int ContentStatist::CreateContent(CContainerUI *pParent) {
  ContentBase::CreateContent(pParent);
  m_pListResult = dynamic_cast<CListUI *>(FindSubControl("ListResult"));
  m_pWindowEditor = dynamic_cast<CContainerUI *>(FindSubControl("WindowEditor"));
  m_pComboQueryType = dynamic_cast<CComboUI *>(FindSubControl("ComboQueryType"));
  m_pComboCounty = dynamic_cast<CComboUI *>(FindSubControl("ComboCounty"));
  m_pComboSchool = dynamic_cast<CComboUI *>(FindSubControl("ComboSchool"));
  m_pComboRoom = dynamic_cast<CComboUI *>(FindSubControl("ComboRoom"));
  // The cells hold markup; without this flag the links for checking, viewing and marking would
  // show as plain text.
  if (m_pListResult)
    m_pListResult->GetListInfo()->bShowHtml = true;
  // The page change passes on the current scope, so paging through an all-course search stays in
  // all courses.
  m_pager.Attach(this, {20, 50, 100, 200, 500},
                 [this](unsigned page) { LoadStudents(page, m_bSearchAllCourses); });
  if (m_pWindowEditor) {
    auto *editor = new PanelEditor(m_hWnd); // a child of WindowEditor from here on
    // The pointer is kept only when Init succeeds. Otherwise m_pEditor stays as it was, which is
    // why its users test it for null.
    if (editor->Init(m_pWindowEditor, 607) == 0) {
      editor->EnableExamNo(false);
      m_pEditor = editor;
    }
  }
  if (IsAdministrator())
    for (const char *name : {"ButtonCourseDelete", "ButtonDelete"})
      if (CControlUI *button = FindSubControl(name)) {
        button->SetEnabled(true);
        button->SetVisible(true);
      }
  return 0;
}

bool ContentStatist::Activate() {
  ContentBase::Activate();
  m_bConfirmChange = 0;
  if (m_pEditor)
    m_pEditor->Attach();
  LoadExams(0);
  return true;
}

int ContentStatist::Deactivate() {
  // Replies still on their way are for a page that has gone.
  for (unsigned *load :
       {&m_nRowLoad, &m_nSchoolLoad, &m_nRoomLoad, &m_nCountLoad, &m_nImageLoad, &m_nPermission})
    ++*load;
  // Counting up stops the replies, but a fill already running has to be cancelled on its own.
  m_fill.Cancel();
  if (m_pEditor)
    m_pEditor->Detach();
  return ContentBase::Deactivate();
}

bool ContentStatist::IsAdministrator() const {
  // A plain substring test: any role text that contains these three letters counts as
  // administrator.
  return g_strUserRoles.find("GLY") != std::string::npos;
}

// The editor and the list area share the page, and one is shown exactly when the other is hidden.
void ContentStatist::ShowEditor(bool bShow) {
  if (m_pWindowEditor)
    m_pWindowEditor->SetVisible(bShow);
  if (CControlUI *list = FindSubControl("ListArea"))
    list->SetVisible(!bShow);
}

void ContentStatist::OnCourseListLoaded() {
  ShowEditor(false);
  // A row reply for the previous exam must not fill the list after it is cleared here.
  ++m_nRowLoad;
  m_fill.Cancel();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  // Safe to drop only after the cancelled fill, which reads these records by index.
  m_lsRows.clear();
  m_pager.ClearButtons();
  LoadSchools();
}

// A new course starts from its first page with no search number. The page size is read before the
// load, as LoadStudents sends it along.
void ContentStatist::OnCourseSelected(int) {
  m_pager.m_nPageSize = m_pager.ChosenPageSize();
  LoadRooms();
  m_strSearchNo.clear();
  m_bSearchAllCourses = false;
  LoadStudents(1, false);
  ShowCounts();
}

// Loads the exam's schools, fills the combo and restores an earlier choice, then sets off the
// refresh that loads counties, permission and counts.
void ContentStatist::LoadSchools() {
  struct Listing {
    std::list<_EXAM_SCHOOL> schools;
    bool all = true;
  };
  auto listing = std::make_shared<Listing>();
  const std::string examId = m_strExamId;
  const auto level4 = m_mapExamOrg.find(examId);
  // All schools are offered when the exam has no entry in the map or its entry is the user's own
  // area; otherwise the user sees just the school whose id equals that area.
  listing->all = level4 == m_mapExamOrg.end() || level4->second == g_strAreaId;
  const unsigned load = ++m_nSchoolLoad;
  ShowLoading(0, "正在获取学校信息");
  RunAsync(
      0,
      [listing, examId](int) {
        std::string message;
        return g_NetwkServer->ListSchools(message, examId.c_str(), listing->schools);
      },
      [this, listing, load](int, int result) {
        if (load != m_nSchoolLoad)
          return;
        ShowLoading(-1, nullptr);
        // After a failed call the list stays empty, so the combo holds \"全部\" at most.
        m_lsSchools.clear();
        m_bAllSchools = listing->all;
        if (result >= 0)
          m_lsSchools.assign(listing->schools.begin(), listing->schools.end());
        if (m_pComboSchool) {
          m_pComboSchool->RemoveAll();
          if (listing->all)
            m_pComboSchool->Add(NewChoice(kAllChoice));
          for (const _EXAM_SCHOOL &school : m_lsSchools)
            if (listing->all || school.orgId == g_strAreaId)
              m_pComboSchool->Add(NewChoice(school.schoolName, school.orgId));
        }
        // The school id handed over is used up here. It is kept in m_strFourthId for
        // RebuildSchools and cleared in the global, so a later load doesn't apply it again.
        m_strFourthId = g_strChosenIds[3];
        g_strChosenIds[3].clear();
        if (m_pComboSchool && m_pComboSchool->GetCount() > 0) {
          const int found = FindItemByUserData(m_strFourthId, m_pComboSchool);
          m_pComboSchool->SelectItem(found >= 0 && !m_strFourthId.empty() ? found : 0);
        }
        // SendMessage returns after OnStatistRefresh has run, so the refresh finds the school
        // combo already filled.
        SendMessage(m_hWnd, WM_STATIST_REFRESH, 0, 0);
      });
}

void ContentStatist::OnStatistRefresh() {
  LoadCounties();
  ResetCounts();
  bool level0 = false;
  if (m_pComboExam) {
    const int index = m_pComboExam->GetCurSel();
    if (index >= 0 && index < static_cast<int>(m_vecExams.size()))
      level0 = m_vecExams[static_cast<std::size_t>(index)].isLevel0;
  }
  for (const char *name : {"LabelCounty", "ComboCounty"})
    if (CControlUI *control = FindSubControl(name))
      control->SetVisible(level0);
  // The right is withdrawn until the reply for this exam arrives, so that of the previous exam
  // doesn't carry over.
  m_bAllowSignAbsent = 0;
  LoadPermission();
  ShowCounts();
}

// Fills the county combo and selects the remembered region. It borrows the number of the school
// load without raising it, so a newer school load also voids this reply.
void ContentStatist::LoadCounties() {
  auto counties = std::make_shared<std::list<_EXAM_COUNTY>>();
  const std::string examId = m_strExamId;
  ShowLoading(0, "正在获区县信息");
  RunAsync(
      0,
      [counties, examId](int) {
        std::string message;
        return g_NetwkServer->FindExamById(message, examId.c_str(), *counties);
      },
      [this, counties, load = m_nSchoolLoad](int, int result) {
        if (load != m_nSchoolLoad)
          return;
        ShowLoading(-1, nullptr);
        if (!m_pComboCounty)
          return;
        m_pComboCounty->RemoveAll();
        m_pComboCounty->Add(NewChoice(kAllChoice));
        if (result >= 0)
          for (const _EXAM_COUNTY &county : *counties)
            m_pComboCounty->Add(NewChoice(county.countyName, county.countyId));
        // A region that is empty or not in this exam falls back to item 0, \"全部\".
        const int found =
            g_strRegionId.empty() ? -1 : FindItemByUserData(g_strRegionId, m_pComboCounty);
        m_pComboCounty->SelectItem(found >= 0 ? found : 0);
      });
}

// Refills the school combo from m_lsSchools for one county, or for all when the id is empty,
// without asking the platform again.
void ContentStatist::RebuildSchools(const std::string &countyId, bool preselect) {
  if (!m_pComboSchool)
    return;
  m_pComboSchool->RemoveAll();
  if (m_bAllSchools)
    m_pComboSchool->Add(NewChoice(kAllChoice));
  int chosen = 0;
  for (const _EXAM_SCHOOL &school : m_lsSchools) {
    // A user restricted to the own school keeps that restriction in every county.
    if ((!countyId.empty() && school.countyId != countyId) ||
        (!m_bAllSchools && school.orgId != g_strAreaId))
      continue;
    m_pComboSchool->Add(NewChoice(school.schoolName, school.orgId));
    // The item just added is the last one. With \"全部\" and three schools in the combo the count is
    // 4, so the chosen index is 3.
    if (preselect && !countyId.empty() && school.orgId == m_strFourthId)
      chosen = m_pComboSchool->GetCount() - 1;
  }
  if (m_pComboSchool->GetCount() > 0)
    m_pComboSchool->SelectItem(chosen);
}

void ContentStatist::OnCountySelect(TNotifyUI &) {
  g_strRegionId = ChosenUserData(m_pComboCounty);
  // On the first county choice with no school to restore, the combo keeps what LoadSchools has put
  // there; a rebuild would set off the school's handlers a second time.
  if (!(m_bFirstCounty && m_strFourthId.empty()))
    RebuildSchools(g_strRegionId, true);
  m_bFirstCounty = false;
  ShowCounts();
}

void ContentStatist::OnSchoolSelect(TNotifyUI &) {
  m_pager.m_nCurrentPage = 1;
  // A query type is chosen without raising its handler's work here; the rows are loaded by the
  // steps below.
  if (m_pComboQueryType && m_pComboQueryType->GetCurSel() < 0)
    m_pComboQueryType->SelectItem(0, false, false);
  LoadRooms();
  // Both tests are needed: for a user bound to one school item 0 is a real school. \"全部\" loads
  // its rows here, while a single school gets them through LoadRooms, whose reply selects a room
  // and so runs OnRoomSelect.
  if (m_pComboSchool && m_pComboSchool->GetCurSel() == 0 &&
      ChosenText(m_pComboSchool) == kAllChoice) {
    m_strSearchNo.clear();
    m_bSearchAllCourses = false;
    LoadStudents(1, false);
  }
  ShowCounts();
}

// Fills the room combo for the chosen course and school. The ids are read before the work part
// starts, and a newer load voids the reply.
void ContentStatist::LoadRooms() {
  if (m_pComboRoom)
    m_pComboRoom->SetEnabled(true);
  auto rooms = std::make_shared<Json::Value>();
  const std::string courseId = m_strCourseId;
  const std::string schoolId = ChosenUserData(m_pComboSchool);
  const unsigned load = ++m_nRoomLoad;
  RunAsync(
      0,
      [rooms, courseId, schoolId](int) {
        // Without a course nothing is asked; the value stays null and the combo gets \"全部\" alone.
        if (courseId.empty())
          return 0;
        std::string message;
        return g_NetwkServer->FindExamRoom(message, courseId, schoolId, *rooms);
      },
      [this, rooms, load](int, int result) {
        if (load != m_nRoomLoad || !m_pComboRoom)
          return;
        m_pComboRoom->RemoveAll();
        m_pComboRoom->Add(NewChoice(kAllChoice));
        if (result >= 0 && rooms->isArray())
          for (const Json::Value &room : *rooms) {
            // A room may come as an object or as a bare value, its number as text or as a number:
            // {\"examRoomNo\": 7}, 7 and \"7\" all give the item \"7\".
            const Json::Value &number = room.isObject() ? room["examRoomNo"] : room;
            const std::string text = number.isString() ? number.asString() : IntText(number);
            m_pComboRoom->Add(NewChoice(text, text));
          }
        // This selection is what loads the rows of a single school, through OnRoomSelect, so it is
        // made after a failed call too.
        m_pComboRoom->SelectItem(0);
      });
}

void ContentStatist::OnRoomSelect(TNotifyUI &) {
  if (!m_pComboSchool || m_pComboSchool->GetCurSel() < 0 ||
      (m_pComboSchool->GetCurSel() == 0 && ChosenText(m_pComboSchool) == kAllChoice))
    return; // the school's choice loaded its rows already
  // Choosing a room ends a search: the number and the all-course scope are dropped before the
  // load.
  m_strSearchNo.clear();
  m_bSearchAllCourses = false;
  LoadStudents(m_pager.m_nCurrentPage, false);
  ShowCounts();
}

void ContentStatist::LoadPermission() {
  auto reply = std::make_shared<Json::Value>();
  const std::string examId = m_strExamId;
  const unsigned load = ++m_nPermission;
  RunAsync(
      0,
      [reply, examId](int) {
        std::string message;
        return g_NetwkServer->GetAllowScannerSignMissExam(message, examId.c_str(), *reply);
      },
      [this, reply, load](int, int result) {
        // A failed or malformed reply leaves the right at 0, as OnStatistRefresh set it.
        if (load != m_nPermission || result < 0 || !reply->isObject())
          return;
        m_bAllowSignAbsent = (*reply)["isAllowScannerSignMissExam"].asBool() ? 1 : 0;
        // The query type may have been chosen before this reply came, so the button is brought up
        // to date here as well as in OnQueryTypeSelect.
        if (m_bAllowSignAbsent == 1 && m_pComboQueryType)
          if (CControlUI *checkAll = FindSubControl("ButtonCheckAll"))
            checkAll->SetVisible(m_pComboQueryType->GetCurSel() == kQueryTypeMissing);
      });
}

void ContentStatist::ResetCounts() {
  if (CControlUI *label = FindSubControl("LabelStudentNum"))
    label->SetText("0");
  if (CControlUI *label = FindSubControl("LabelScanNum"))
    label->SetText("0（正常/缺考/违纪人数：0/0/0）");
}

// Fetches the totals for the chosen course, county, school and room. Item 0 of the room combo is
// \"全部\" and is sent as an empty room.
void ContentStatist::ShowCounts() {
  const std::string countyId = ChosenUserData(m_pComboCounty);
  const std::string schoolId = ChosenUserData(m_pComboSchool);
  const std::string room =
      m_pComboRoom && m_pComboRoom->GetCurSel() > 0 ? ChosenUserData(m_pComboRoom) : "";
  const std::string courseId = m_strCourseId;
  // Raised before the test for an empty course, so a reply for the earlier course can't overwrite
  // the zeros.
  const unsigned load = ++m_nCountLoad;
  ResetCounts();
  if (courseId.empty())
    return;
  auto counts = std::make_shared<Json::Value>();
  RunAsync(
      0,
      [counts, courseId, countyId, schoolId, room](int) {
        std::string message;
        return g_NetwkServer->FindScanCountDetailByParam(
            message, courseId.c_str(), countyId.c_str(), schoolId.c_str(), room.c_str(), *counts);
      },
      [this, counts, load](int, int result) {
        if (load != m_nCountLoad || result < 0 || !counts->isObject())
          return;
        const Json::Value &c = *counts;
        const auto number = [](const Json::Value &value) {
          return value.isNumeric() ? value.asInt64() : 0;
        };
        const long long scanned = number(c["scannedTotal"]);
        const long long absent = number(c["absentNum"]);
        const long long offender = number(c["offenderNum"]);
        if (CControlUI *label = FindSubControl("LabelStudentNum"))
          label->SetText(IntText(c["shouldScanTotal"]).c_str());
        // The normal count is not sent but worked out: 120 scanned with 5 absent and 2 offenders
        // shows 120 and then 113/5/2.
        if (CControlUI *label = FindSubControl("LabelScanNum"))
          label->SetText(FormatText("%lld（正常/缺考/违纪人数：%lld/%lld/%lld）", scanned,
                                    scanned - absent - offender, absent, offender)
                             .c_str());
      });
}

void ContentStatist::OnQueryTypeSelect(TNotifyUI &) {
  if (!m_pComboQueryType || m_pComboQueryType->GetCurSel() < 0)
    return;
  const int type = m_pComboQueryType->GetCurSel();
  CControlUI *checkAll = FindSubControl("ButtonCheckAll");
  // An administrator gets the mark-all button by role, others by the permission tested further
  // down. Deleting is disabled for the missing type, whose rows are students without a scan.
  if (IsAdministrator()) {
    if (checkAll)
      checkAll->SetVisible(type == kQueryTypeMissing);
    if (CControlUI *remove = FindSubControl("ButtonDelete"))
      remove->SetEnabled(type != kQueryTypeMissing);
  }
  if (m_bAllowSignAbsent == 1 && checkAll)
    checkAll->SetVisible(type == kQueryTypeMissing);
  // The call for missing students takes no all-course flag, so that search is disabled for this
  // type.
  if (CControlUI *searchAll = FindSubControl("ButtonSearchAll"))
    searchAll->SetEnabled(type != kQueryTypeMissing);
  m_strSearchNo.clear();
  m_bSearchAllCourses = false;
  LoadStudents(1, false);
}

void ContentStatist::OnSearch(TNotifyUI &) {
  // Asks LoadStudents to read the edit once. Later page changes reuse m_strSearchNo, so text typed
  // but not yet searched for doesn't affect them.
  m_bReadSearchText = true;
  m_strSearchNo.clear();
  m_bSearchAllCourses = false;
  LoadStudents(1, false);
}

void ContentStatist::OnSearchAll(TNotifyUI &) {
  m_bReadSearchText = true;
  m_strSearchNo.clear();
  m_bSearchAllCourses = false;
  // The wider scope goes in as an argument, and LoadStudents stores it when it reads the search
  // text.
  LoadStudents(1, true);
}

// The single way rows get loaded: it empties the editor, list and records, gathers the filters,
// fetches one page and passes the result to ShowRows. bAllCourses counts only when the search text
// is read anew; otherwise m_bSearchAllCourses decides.
void ContentStatist::LoadStudents(unsigned nPage, bool bAllCourses) {
  if (m_pEditor)
    m_pEditor->Reset();
  const unsigned load = ++m_nRowLoad;
  // The running fill comes first, as it adds rows from the records that are cleared below.
  m_fill.Cancel();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  m_pager.ClearButtons();
  m_lsRows.clear();
  // The row it pointed to has gone with RemoveAll; OnEditorReturn would otherwise follow a dead
  // pointer.
  m_pLastRow = nullptr;
  // New rows start unchecked, so the box for checking all must start that way too.
  if (auto *all = dynamic_cast<COptionUI *>(FindSubControl("OptionDeleteCheckAll")))
    all->Selected(false, false);
  if (CControlUI *edit = FindSubControl("EditPage")) {
    edit->SetTag(1);
    edit->SetText("");
    edit->SetTag(0);
  }
  if (!m_bSearchAllCourses && !ChosenItem(m_pComboCourse))
    return;

  // Filters and the search text are read here, on the UI thread.
  if (m_bReadSearchText) {
    CControlUI *edit = FindSubControl("EditSearch");
    m_strSearchNo = edit ? std::string(edit->GetText()) : std::string();
    m_bSearchAllCourses = bAllCourses;
    // A search across all courses needs an exam number; with none the load ends here, before any
    // request.
    if (m_bSearchAllCourses && m_strSearchNo.empty()) {
      m_strMessage = "准考证号不能为空。";
      ShowLoadFailure(m_hWnd, m_strMessage);
      return;
    }
    m_bReadSearchText = false;
  }
  struct Query {
    std::list<RESULT_DATA> rows;
    int total = 0;
    std::string message;
  };
  auto query = std::make_shared<Query>();
  // No selection gives -1, which is treated as type 0.
  const int type = m_pComboQueryType ? std::max(m_pComboQueryType->GetCurSel(), 0) : 0;
  const StatistQuery kind = QueryOfType(type);
  // Until the county combo has a selection, the remembered region stands in for it.
  const std::string countyId =
      ChosenItem(m_pComboCounty) ? ChosenUserData(m_pComboCounty) : g_strRegionId;
  const std::string schoolId = ChosenUserData(m_pComboSchool);
  const std::string room =
      m_pComboRoom && m_pComboRoom->GetCurSel() > 0 ? ChosenUserData(m_pComboRoom) : "";
  // The platform calls on this page take the ids in this order: exam, course, template.
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  const std::string examNo = m_strSearchNo;
  const bool allCourses = m_bSearchAllCourses;
  const int size = static_cast<int>(m_pager.m_nPageSize);
  ShowLoading(0, "正在获取考生信息");
  RunAsync(
      static_cast<int>(nPage),
      [query, kind, countyId, schoolId, room, ids, examNo, allCourses, size](int page) {
        // Missing students come from a call of their own. The other kinds share one call and
        // differ in their flags and three status values.
        if (kind.missing)
          return g_NetwkServer->MissScanResultPage(query->message, ids, examNo, &query->rows, page,
                                                   size, &query->total, countyId, schoolId, room);
        return g_NetwkServer->ScanResultPage(query->message, ids, examNo, &query->rows, page, size,
                                             &query->total, kind.absentOnly, kind.offenderOnly,
                                             countyId, schoolId, room, kind.status[0],
                                             kind.status[1], kind.status[2], allCourses);
      },
      [this, query, load](int page, int result) {
        if (load != m_nRowLoad)
          return; // a newer load replaced this one
        // On failure the text is moved to m_strMessage, where ShowRows picks it up; m_lsRows is
        // still empty from the start of the load.
        if (result < 0)
          m_strMessage = query->message;
        else
          m_lsRows.assign(std::make_move_iterator(query->rows.begin()),
                          std::make_move_iterator(query->rows.end()));
        ShowRows(result, static_cast<unsigned>(page), static_cast<unsigned>(query->total));
      });
}

// Handles the three outcomes of a load: a failure shows its message, an empty page shows a
// placeholder row, and records are turned into rows.
void ContentStatist::ShowRows(int nResult, unsigned nPage, unsigned total) {
  if (m_pListResult)
    m_pListResult->SetBkColor(0xFFFFFFFF);
  if (nResult < 0) {
    ShowLoading(-1, nullptr);
    m_pager.ShowNoRows();
    ShowLoadFailure(m_hWnd, m_strMessage);
    return;
  }
  if (m_lsRows.empty() || !m_pListResult) {
    ShowLoading(-1, nullptr);
    m_pager.ShowNoRows();
    ShowEmptyListRow(m_pListResult);
    return;
  }
  m_pager.m_nCurrentPage = nPage;
  // The running number of the page's first row: page 3 at 50 rows gives 2 * 50 + 1 = 101.
  const unsigned first = (nPage - 1) * m_pager.m_nPageSize + 1;
  const bool missing = m_pComboQueryType && m_pComboQueryType->GetCurSel() == kQueryTypeMissing;
  // The rows are added in portions, and the callback reads m_lsRows by index each time. Any code
  // that clears the records must cancel the fill first.
  m_fill.Start(
      m_lsRows.size(),
      [this, first, missing](std::size_t index) {
        const RESULT_DATA &record = m_lsRows[index];
        auto *row = new CListTextElementUI;
        row->SetName(kRowName);
        // The exam number is kept unescaped here, so that a lookup compares it with the record
        // directly; the visible cell holds markup.
        row->SetUserData(record.examNo.c_str());
        row->SetFixedHeight(kRowHeight);
        row->SetBkImage(kUnchecked);
        m_pListResult->Add(row);
        const std::string number = std::to_string(first + index);
        const std::string examNo = "<a>" + DuiLib::EscapeMarkup(record.examNo) + "</a>";
        // An absent student shows \"是\"; the link to set it appears for missing students alone. It
        // is the third link in the row, so OnDetailLink gets it as number 2.
        const char *absent = record.isAbsent ? "是" : missing ? kSetAbsentLink : "-";
        // The list draws markup: the platform's texts are escaped.
        const std::string texts[kColumns] = {"<a>  </a>",
                                             number,
                                             DuiLib::EscapeMarkup(record.schoolName),
                                             examNo,
                                             DuiLib::EscapeMarkup(record.examCourseName),
                                             DuiLib::EscapeMarkup(record.name),
                                             DuiLib::EscapeMarkup(record.examRoom),
                                             DuiLib::EscapeMarkup(record.className),
                                             DuiLib::EscapeMarkup(record.seatNo),
                                             absent,
                                             record.isOffender ? "是" : "-",
                                             DuiLib::EscapeMarkup(record.objectiveAnswerStr),
                                             DuiLib::EscapeMarkup(record.chooseQuestionNo),
                                             DuiLib::EscapeMarkup(record.scanAccountName)};
        for (int column = 0; column < kColumns; ++column)
          row->SetText(column, texts[column].c_str());
      },
      [this, total] {
        // The page bar appears and the loading display goes once the last row is in.
        ShowPager(total);
        ShowLoading(-1, nullptr);
      });
}

void ContentStatist::ShowPager(unsigned total) { m_pager.Show(total); }

// Finds a row's record by exam number and course name together, as an all-course search can list
// one number under several courses. Returns null for a row that isn't a text row or has no match.
RESULT_DATA *ContentStatist::RecordOfRow(CControlUI *row) {
  auto *text = dynamic_cast<CListTextElementUI *>(row);
  if (!text)
    return nullptr;
  const std::string examNo = row->GetUserData();
  // The cell was escaped for drawing, so the markup is stripped before it is compared with the
  // plain course name.
  const std::string course(DuiLib::StripMarkup(text->GetText(kCourseColumn)));
  for (RESULT_DATA &record : m_lsRows)
    if (record.examNo == examNo && record.examCourseName == course)
      return &record;
  return nullptr;
}

// The link number tells what was clicked, counted from the left: 0 the check cell, 1 the exam
// number, 2 the absence cell.
void ContentStatist::OnDetailLink(TNotifyUI &msg) {
  auto *row = dynamic_cast<CListTextElementUI *>(msg.pSender);
  if (!row || row->GetName() != kRowName)
    return;
  // Remembered for OnEditorReturn, which takes the fields the editor doesn't hold from this row's
  // record.
  m_pLastRow = row;
  switch (msg.wParam) {
  case 0:
    row->SetBkImage(IsChecked(row) ? kUnchecked : kChecked);
    break;
  case 1:
    if (RESULT_DATA *record = RecordOfRow(row)) {
      // Starts from a fresh answer so that nothing of the paper viewed before remains.
      m_answerShown = _RECOG_ANSWER();
      ResultDataToAnswer(m_answerShown, *record);
      // The record's own course is passed, since a row of an all-course search may belong to
      // another course than the chosen one.
      LoadImages(record->examCourseId, record->examNo);
    }
    break;
  case 2:
    MarkAbsent(row);
    break;
  default:
    break;
  }
}

void ContentStatist::MarkAbsent(CListTextElementUI *row) {
  if (std::string(row->GetText(kAbsentColumn)) == "是")
    return;
  // Either the administrator role or the exam's permission is enough.
  if (!IsAdministrator() && m_bAllowSignAbsent == 0) {
    ::MessageBox(m_hWnd, "请登录管理员账号进行修改。", "提示", MB_ICONINFORMATION);
    return;
  }
  const std::string examNo = row->GetUserData();
  const std::string question = FormatText("是否确定将该考生：【%s %s】标记为缺考？", examNo.c_str(),
                                          DuiLib::StripMarkup(row->GetText(kCourseColumn)).c_str());
  if (::MessageBox(m_hWnd, question.c_str(), "提示", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  RESULT_DATA *record = nullptr;
  for (RESULT_DATA &candidate : m_lsRows)
    if (candidate.examNo == examNo) {
      record = &candidate;
      break;
    }
  if (!record)
    return;
  // The cell changes at once, before the platform has answered; a failed reply puts the link back.
  row->SetText(kAbsentColumn, "是");
  record->isAbsent = 1;
  record->volumeType = "A";
  // A copy goes to the work part, so a reload of m_lsRows meanwhile doesn't touch what is being
  // sent.
  auto papers = std::make_shared<std::list<RESULT_DATA>>(1, *record);
  auto message = std::make_shared<std::string>();
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  // Taken without counting up, as no rows are loaded here. It tells the reply whether the list
  // still shows the same load.
  const unsigned load = m_nRowLoad;
  RunAsync(
      0,
      [papers, message, ids](int) {
        return g_NetwkServer->SubmitScanResults(*message, ids, *papers, false, false, true, false);
      },
      [this, message, load, examNo](int, int result) {
        if (result >= 0) {
          ShowCounts();
          return;
        }
        // The row is looked up again by exam number, because the pointer held at the click may be
        // dead by now.
        if (load == m_nRowLoad && m_pListResult)
          for (int i = 0; i < m_pListResult->GetCount(); ++i) {
            auto *shown = dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(i));
            if (shown && shown->GetUserData() == examNo)
              shown->SetText(kAbsentColumn, kSetAbsentLink);
          }
        ::MessageBox(m_hWnd, message->c_str(), "提示", MB_ICONINFORMATION);
      });
}

void ContentStatist::LoadImages(const std::string &courseId, const std::string &examNo) {
  auto images = std::make_shared<std::vector<SharedBitmap>>();
  auto message = std::make_shared<std::string>();
  // A record without a course id falls back to the chosen course.
  const std::string course = courseId.empty() ? m_strCourseId : courseId;
  const unsigned load = ++m_nImageLoad;
  ShowLoading(0, "正在获取图片");
  RunAsync(
      0,
      [images, message, course, examNo](int) {
        return FetchPaperImages(*message, course, examNo, *images);
      },
      [this, images, message, load](int, int result) {
        if (load != m_nImageLoad)
          return;
        ShowLoading(-1, nullptr);
        m_vecPaperImages = std::move(*images);
        if (m_vecPaperImages.empty()) {
          if (result < 0) // a paper without images (not scanned) shows nothing
            ShowLoadFailure(m_hWnd, *message);
          return;
        }
        ShowPaperImages();
      });
}

// Opens the editor on the answer stored by OnDetailLink with up to two images; for a single image
// the second page stays empty. Without images or editor the list stays in view.
void ContentStatist::ShowPaperImages() {
  if (m_vecPaperImages.empty() || !m_pEditor)
    return;
  SharedBitmap pages[2];
  pages[0] = m_vecPaperImages[0];
  if (m_vecPaperImages.size() > 1)
    pages[1] = m_vecPaperImages[1];
  ShowEditor(true);
  m_pEditor->ShowPaper(
      m_answerShown, pages, [this](TNotifyUI &msg) { OnEditorReturn(msg); }, nullptr, true, nullptr,
      0);
  m_pEditor->SelectPage(-1);
  m_pEditor->SelectPage(0);
}

// Any lParam other than 1 closes the editor without saving. With 1 the edits are committed, merged
// with the row's record and submitted.
void ContentStatist::OnEditorReturn(TNotifyUI &msg) {
  if (msg.lParam != 1) {
    ShowEditor(false);
    return;
  }
  // The edits go into a copy, so a refused commit leaves m_answerShown as it was.
  _RECOG_ANSWER answers = m_answerShown;
  RecogErrorMask mask = 0;
  std::string message;
  // A negative result and a non-zero error mask both refuse the save. The editor stays open for
  // correction, and the text for the mask stands in when no message came.
  if (m_pEditor->CommitEdits(answers, mask, message, 0, std::string(), std::string(), false) < 0 ||
      mask != 0) {
    const char *text = nullptr;
    if (message.empty() && ErrorKindText(text, mask) >= 0 && text)
      message = text;
    ::MessageBox(m_hWnd, message.c_str(), "错误", MB_ICONERROR);
    return;
  }
  RESULT_DATA record;
  AnswerToResultData(record, answers);
  // The new record is built from the answer alone, so the course, student and original values are
  // carried over from the record behind the row.
  if (RESULT_DATA *shown = m_pLastRow ? RecordOfRow(m_pLastRow) : nullptr) {
    record.examCourseId = shown->examCourseId;
    record.examCourseName = shown->examCourseName;
    record.paperTemplateId = shown->paperTemplateId;
    record.originalValue = shown->originalValue;
    record.originalChooseValue = shown->originalChooseValue;
    record.name = shown->name;
    record.examRoom = shown->examRoom;
    record.seatNo = shown->seatNo;
    record.classId = shown->classId;
    record.className = shown->className;
    record.schoolId = shown->schoolId;
    // A status of 1 becomes 2 on saving; other values pass through unchanged.
    record.status = shown->status == 1 ? 2 : shown->status;
  }
  auto papers = std::make_shared<std::list<RESULT_DATA>>(1, record);
  auto failure = std::make_shared<std::string>();
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  ShowLoading(0, "正在提交数据");
  RunAsync(
      0,
      [papers, failure, ids](int) {
        return g_NetwkServer->SubmitScanResults(*failure, ids, *papers, false, false, false, false);
      },
      [this, failure](int, int result) {
        ShowCounts();
        ShowLoading(-1, nullptr);
        // After a failure the editor stays open with the edits; after a success the same page is
        // loaded again in the same scope.
        if (result < 0) {
          ::MessageBox(m_hWnd, failure->c_str(), "错误", MB_ICONERROR);
          return;
        }
        ShowEditor(false);
        LoadStudents(m_pager.m_nCurrentPage, m_bSearchAllCourses);
      });
}

// Marks the records of the loaded page, not those of other pages, and submits them in one call.
void ContentStatist::OnMarkAllAbsent(TNotifyUI &) {
  if (::MessageBox(m_hWnd, "确定更改所有考生的缺考标记，并提交修改？", "提示",
                   MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  auto papers = std::make_shared<std::list<RESULT_DATA>>();
  for (std::size_t i = 0; i < m_lsRows.size(); ++i) {
    RESULT_DATA &record = m_lsRows[i];
    // While a fill is running there are fewer rows than records, so the index is checked against
    // the list; the record is marked and sent either way.
    if (m_pListResult && static_cast<int>(i) < m_pListResult->GetCount())
      if (auto *row =
              dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(static_cast<int>(i))))
        row->SetText(kAbsentColumn, "是");
    record.isAbsent = 1;
    record.volumeType = "A";
    papers->push_back(record);
  }
  auto message = std::make_shared<std::string>();
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  ShowLoading(0, "正在标记缺考");
  RunAsync(
      0,
      [papers, message, ids](int) {
        // An empty page counts as success and sends nothing.
        if (papers->empty())
          return 0;
        return g_NetwkServer->SubmitScanResults(*message, ids, *papers, false, false, true, false);
      },
      [this, message](int, int result) {
        ShowLoading(-1, nullptr);
        if (result < 0)
          ::MessageBox(m_hWnd, message->c_str(), "提示", MB_ICONINFORMATION);
        ShowCounts();
        // The reload runs after a failure too and replaces the marks set in advance with what the
        // platform holds.
        LoadStudents(1, m_bSearchAllCourses);
      });
}

void ContentStatist::OnCheckAllRows(TNotifyUI &msg) {
  auto *option = dynamic_cast<COptionUI *>(msg.pSender);
  if (!option || !m_pListResult)
    return;
  // The click toggles the option after this handler.
  const bool checked = !option->IsSelected();
  for (int i = 0; i < m_pListResult->GetCount(); ++i) {
    CControlUI *row = m_pListResult->GetItemAt(i);
    // A placeholder row of an empty list has another name and must not get a check box.
    if (row->GetName() == kRowName)
      row->SetBkImage(checked ? kChecked : kUnchecked);
  }
}

// Sends a removal and, when it succeeds, refreshes the counts and loads the first page. The body
// decides what is removed; the callers confirm with the user beforehand.
void ContentStatist::RunRemoval(Json::Value body, std::function<void()> after) {
  auto request = std::make_shared<Json::Value>(std::move(body));
  auto message = std::make_shared<std::string>();
  ShowLoading(0, "正在清除扫描数据");
  RunAsync(
      0,
      [request, message](int) {
        return g_NetwkServer->RemoveScanResultByParam(*message, *request);
      },
      [this, message, after](int, int result) {
        ShowLoading(-1, nullptr);
        if (result < 0) {
          ::MessageBox(m_hWnd, message->c_str(), "提示", MB_ICONINFORMATION);
          return;
        }
        ShowCounts();
        // Runs before the reload, so the callback can still change what will be loaded. It may be
        // empty, as OnDeleteSelected passes none.
        if (after)
          after();
        LoadStudents(1, m_bSearchAllCourses);
      });
}

void ContentStatist::OnDeleteSelected(TNotifyUI &) {
  Json::Value numbers(Json::arrayValue);
  if (m_pListResult)
    for (int i = 0; i < m_pListResult->GetCount(); ++i) {
      CControlUI *row = m_pListResult->GetItemAt(i);
      // The selection exists just in the row images, so the rows now in the list are the ones that
      // can be deleted.
      if (row->GetName() == kRowName && IsChecked(row))
        numbers.append(std::string(row->GetUserData()));
    }
  if (numbers.empty()) {
    ::MessageBox(m_hWnd, "请先选中要删除的数据！", "提示", MB_ICONINFORMATION);
    return;
  }
  if (::MessageBox(m_hWnd, "是否删除选中的扫描数据？", "提示", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  Json::Value body(Json::objectValue);
  body["examCourseId"] = m_strCourseId;
  body["examId"] = m_strExamId;
  body["examNos"] = numbers;
  RunRemoval(std::move(body), nullptr);
}

void ContentStatist::OnClearSchool(TNotifyUI &) {
  // The first choice that is missing gives the message. The \"全部\" entry has no id and is refused
  // as well, so a removal always names one school.
  const char *refusal = !ChosenItem(m_pComboExam)                ? "请选择考试！"
                        : !ChosenItem(m_pComboCourse)            ? "请选择科目！"
                        : ChosenUserData(m_pComboSchool).empty() ? "请选择学校！"
                                                                 : nullptr;
  if (refusal) {
    ::MessageBox(m_hWnd, refusal, "提示", MB_ICONINFORMATION);
    return;
  }
  const std::string question = "请确认是否要清除【" + ChosenText(m_pComboExam) + "】考试【" +
                               ChosenText(m_pComboCourse) + "】科目【" +
                               ChosenText(m_pComboSchool) + "】学校的扫描数据！";
  if (::MessageBox(m_hWnd, question.c_str(), "提示", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  Json::Value body(Json::objectValue);
  body["examCourseId"] = m_strCourseId;
  body["examId"] = m_strExamId;
  body["schoolId"] = ChosenUserData(m_pComboSchool);
  // Drops the search before the reload, which then lists the course without an exam number.
  RunRemoval(std::move(body), [this] {
    m_strSearchNo.clear();
    m_bSearchAllCourses = false;
  });
}

void ContentStatist::OnExport(TNotifyUI &) {
  if (!ChosenItem(m_pComboCourse))
    return;
  // The folder is chosen here, on the UI thread; the work part only talks to the platform.
  ChooseFolderRequest request;
  request.owner = m_hWnd;
  request.title = "选择数据目录";
  const std::optional<std::string> folder = ShowChooseFolderDialog(request);
  // No folder means the dialog was cancelled, and nothing is requested.
  if (!folder)
    return;
  auto message = std::make_shared<std::string>();
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  const std::string countyId = ChosenUserData(m_pComboCounty);
  const std::string schoolId = ChosenUserData(m_pComboSchool);
  const std::string examText = ChosenText(m_pComboExam);
  ShowLoading(0, "正在导出扫描数据");
  // The work part makes three steps: get the export's URL, download it, write the file. The first
  // to fail ends the chain, and its text is shown by the reply part.
  RunAsync(
      0,
      [message, ids, countyId, schoolId, examText, folder = *folder](int) {
        std::string url;
        int result = g_NetwkServer->DownloadMissScan(*message, ids, "", &url, countyId, schoolId);
        if (result < 0)
          return result;
        std::string bytes;
        if ((result = g_NetwkServer->DownloadUrl(*message, url, &bytes)) < 0)
          return result;
        const std::string path =
            (std::filesystem::path(folder) / ExportFileName(examText, url)).string();
        *message = "保存文件失败";
        // The message already holds the failure text at this point, so a failed write just
        // returns; after a good one it is replaced by the success text with the path.
        if (WriteFileBytes(path, bytes.data(), bytes.size()) < 0)
          return -1;
        *message = "导出扫描数据成功\n" + path;
        return 0;
      },
      [this, message](int, int result) {
        ShowLoading(-1, nullptr);
        if (result < 0)
          ::MessageBox(m_hWnd, message->c_str(), "错误", MB_ICONERROR);
        else if (!message->empty())
          ::MessageBox(m_hWnd, message->c_str(), "提示", MB_ICONINFORMATION);
      });
}
