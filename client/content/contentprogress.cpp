/*
 * Shows how far scanning of the chosen exam has got, one row per course, school or county, as
 * m_nCondition is 0, 1 or 2. A loaded course list or a new condition leads to RunQuery, which
 * clears the page, fetches off the UI thread and leaves the rows in m_listStatistics for FillList
 * to build a slice at a time; the school view goes to QuerySchools and the pager instead. A click
 * on a row's button either unfolds detail lines under it or passes ids through globals to the
 * statistics page. Counters such as m_nQuery and m_nDetail number the requests, and a reply whose
 * number is no longer current is dropped.
 */
#include <content/contentprogress.h>

#include <content/combochoice.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/dialog_builder.h>
#include <ui/label.h>
#include <ui/progress.h>

#include <sstream>
#include <utility>
#include <vector>

using namespace DuiLib;

namespace {

constexpr char kQueryText[] = "正在查询扫描信息";
constexpr char kAllChoice[] = "全部";
constexpr char kDetailLink[] = "<a>详细数据</a>";
constexpr int kRowSkin = 615;
constexpr int kRowHeight = 60;
// Tag of the cells added under a row, by which CloseDetail tells them from the cells the row was
// built with.
constexpr UINT_PTR kDetailCell = 1;
// Kept in the list's tag while no row is unfolded; ToggleDetail casts it back to int, where it
// reads as -1.
constexpr UINT_PTR kNoOpenRow = static_cast<UINT_PTR>(-1);
constexpr DWORD kDetailBkColor = 0xFFE9F5FF;
constexpr DWORD kDetailBorderColor = 0xFFECF0F1;
// The order matters: AddDetailLines fills these columns by position, from the name at 0 to the
// link at 7.
const char *const kColumns[] = {"verName",      "verProgress", "verTotal",  "verScaned",
                                "verException", "verOffender", "verAbsent", "verDetail"};
// Indexed by m_nCondition: 0 courses, 1 schools, 2 counties.
const char *const kHeaderTexts[] = {"科目/学校", "学校/科目", "区县/科目"};

std::string PercentText(int percent) {
  return FormatText("扫描上传完成 %u%%", static_cast<unsigned>(percent));
}

std::string CountsText(const _SCAN_STATISTICS &record) {
  return FormatText("%d/%d", record.scannedTotal, record.shouldScanTotal);
}

// The four lines a link hands to the data-query page: exam, course, school and county.
std::string LinkData(const std::string &examId, const std::string &courseId,
                     const _SCAN_STATISTICS &record) {
  // OnDetailLink reads the lines back by position, so the order here and there must change
  // together.
  return examId + "\n" + courseId + "\n" + record.schoolId + "\n" + record.countyId;
}

// Turns a button into a link. The user data set here is also what OnDetailClick goes by: a button
// with text in it leads to the other page, one without unfolds its row.
void MakeLink(CControlUI *button, const std::string &lines) {
  button->SetBkImage("");
  button->SetAttribute("padding", "30,20,0,0");
  button->SetFixedHeight(20);
  button->SetFixedWidth(60);
  // The link text is markup, which the label shows as a link only with HTML switched on.
  if (auto *label = dynamic_cast<CLabelUI *>(button))
    label->SetShowHtml(true);
  button->SetText(kDetailLink);
  button->SetUserData(lines.c_str());
}

void SetCellText(CContainerUI *row, const char *name, const std::string &text) {
  if (CControlUI *cell = row->FindSubControl(name))
    cell->SetText(text.c_str());
}

// The look every detail line shares: a light blue band with a line on top.
template <class Control> Control *DetailLook(Control *control) {
  control->SetFixedHeight(kRowHeight);
  control->SetBkColor(kDetailBkColor);
  control->SetBorderColor(kDetailBorderColor);
  control->SetBorderSize(RECT{0, 1, 0, 0});
  // Without the tag the cell would stay behind when CloseDetail folds the row.
  control->SetTag(kDetailCell);
  return control;
}

CLabelUI *DetailCell(const std::string &text) {
  auto *cell = DetailLook(new CLabelUI);
  cell->SetAttribute("align", "center");
  cell->SetText(text.c_str());
  return cell;
}

// Carries no detail tag, because it sits inside a tagged layout that is removed as a whole.
CLabelUI *CentredLabel(const std::string &text, int height) {
  auto *label = new CLabelUI;
  label->SetFixedHeight(height);
  label->SetAttribute("align", "center");
  label->SetText(text.c_str());
  return label;
}

CProgressUI *ProgressBar(int percent, DWORD background) {
  auto *bar = new CProgressUI;
  bar->SetFixedHeight(8);
  bar->SetMinValue(0);
  bar->SetMaxValue(100);
  bar->SetBkColor(background);
  bar->SetForeColor(0xFF2F6FB7);
  bar->SetValue(percent);
  return bar;
}

// Splits a link's user data and returns exactly four entries, so callers may index 0 to 3
// unchecked.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  // An empty county makes the text end in a line break, and getline then yields three lines; the
  // resize adds the fourth as an empty string.
  lines.resize(4);
  return lines;
}

} // namespace

ContentProgress::ContentProgress(WindowTask *pTask) : ContentBase(613, pTask) {}

// The fill's callbacks hold this page's pointer, so they must not run after it is gone.
ContentProgress::~ContentProgress() { m_fill.Cancel(); }

// Clicks are matched by control name: btnDetail belongs to a list row, while btnDetailLink is the
// name AddDetailLines gives the buttons it creates.
DUI_BEGIN_MESSAGE_MAP(ContentProgress, ContentBase)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboPageSize", ContentProgress::OnPageSizeSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboCondition", ContentProgress::OnConditionSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboCourseDetail",
                       ContentProgress::OnCourseDetailSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, "EditPage", ContentProgress::OnPageEditChanged)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, "EditSchoolSearch",
                       ContentProgress::OnSchoolSearchChanged)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SETFOCUS, "EditSchoolSearch",
                       ContentProgress::OnSchoolSearchFocus)
DUI_ON_CLICK_CTRNAME("ButtonSchoolSearch", ContentProgress::OnSchoolSearchAll)
DUI_ON_CLICK_CTRNAME("btnDetail", ContentProgress::OnDetailClick)
DUI_ON_CLICK_CTRNAME("btnDetailLink", ContentProgress::OnDetailLink)
DUI_ON_CLICK_CTRNAME("ButtonIndex", ContentProgress::OnIndexClick)
DUI_ON_CLICK_CTRNAME("ButtonPrev", ContentProgress::OnPrevPage)
DUI_ON_CLICK_CTRNAME("ButtonNext", ContentProgress::OnNextPage)
DUI_ON_CLICK_CTRNAME("ButtonJump", ContentProgress::OnJumpPage)
DUI_END_MESSAGE_MAP()

BOOL ContentProgress::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           LRESULT &lResult, DWORD dwMsgMapID) {
  if (ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
    return TRUE;
  // Messages for an alternate message map are not this page's to handle.
  if (dwMsgMapID != 0)
    return FALSE;
  switch (uMsg) {
  case WM_KEYDOWN:
  case WM_LBUTTONDOWN:
    lResult = 0;
    // The message counts as handled only if OnListInput used it; otherwise it travels on.
    return OnListInput(uMsg, wParam) ? TRUE : FALSE;
  case WM_PROGRESS_UPDATE:
    ApplyChosenSchool();
    lResult = 0;
    return TRUE;
  default:
    return FALSE;
  }
}

// A control that is absent from the skin or of another type leaves its pointer null, which is why
// later code tests these members before use.
int ContentProgress::CreateContent(CContainerUI *pParent) {
  ContentBase::CreateContent(pParent);
  m_pComboCondition = dynamic_cast<CComboUI *>(FindSubControl("ComboCondition"));
  m_pComboCourseDetail = dynamic_cast<CComboUI *>(FindSubControl("ComboCourseDetail"));
  m_pListItem = dynamic_cast<CListUI *>(FindSubControl("ListItem"));
  m_pResultSchoolList = dynamic_cast<CListUI *>(FindSubControl("ResultSchoolList"));
  m_pEditSchoolSearch = dynamic_cast<CEditUI *>(FindSubControl("EditSchoolSearch"));
  // The pager calls back with a page number, so each page turn is a fresh school query.
  m_pager.Attach(this, {15, 50, 100, 200, 500}, [this](unsigned page) { QuerySchools(page); });
  return 0;
}

bool ContentProgress::Activate() {
  ContentBase::Activate();
  m_bConfirmChange = 0;
  LoadExams(0);
  // The condition stays locked until RunQuery enables it, once the exam's courses have been
  // loaded.
  if (m_pComboCondition)
    m_pComboCondition->SetEnabled(false);
  if (m_pResultSchoolList)
    m_pResultSchoolList->SetVisible(false);
  if (m_pListItem) {
    m_pListItem->SetHotItemBkColor(0);
    m_pListItem->SetSelectedItemBkColor(0);
    m_pListItem->SetTag(kNoOpenRow);
  }
  return true;
}

int ContentProgress::Deactivate() {
  // Replies still on their way are for a page that has gone.
  for (unsigned *load : {&m_nQuery, &m_nDetail, &m_nSchoolLoad})
    ++*load;
  // Stopped before the list is emptied, or a later slice would add rows to it again.
  m_fill.Cancel();
  if (m_pResultSchoolList)
    m_pResultSchoolList->SetVisible(false);
  // Emptied here, so the rows go a slice at a time and not with the page at once.
  if (m_pListItem)
    m_pListItem->RemoveAll();
  return ContentBase::Deactivate();
}

void ContentProgress::SetVisible(const char *name, bool visible) {
  if (CControlUI *control = FindSubControl(name))
    control->SetVisible(visible);
}

// The area filter of the chosen exam, used both for the course sums and for the detail lines.
AreaScope ContentProgress::ScopeOfChosenExam() const {
  return ScopeOfExam(m_mapExamOrg, m_strExamId, g_strAreaId);
}

// Relies on the exam combo and m_vecExams having the same order. With nothing chosen, or an index
// past the end, the answer is false and the county view stays hidden.
bool ContentProgress::ChosenExamIsLevelZero() const {
  const int index = m_pComboExam ? m_pComboExam->GetCurSel() : -1;
  return index >= 0 && index < static_cast<int>(m_vecExams.size()) &&
         m_vecExams[static_cast<std::size_t>(index)].isLevel0;
}

// RunQuery reads the courses from the course combo, so it has to wait for this point.
void ContentProgress::OnCourseListLoaded() { RunQuery(); }

void ContentProgress::OnConditionSelect(TNotifyUI &) {
  if (!m_pComboCondition || m_pComboCondition->GetCurSel() < 0)
    return;
  m_nCondition = m_pComboCondition->GetCurSel();
  RunQuery();
}

// Starts the page over for the current exam and condition. Everything belonging to the previous
// query is invalidated first, then the controls are set for the view, and last the request is
// sent.
void ContentProgress::RunQuery() {
  // The reply keeps this number and compares it with m_nQuery; the two counters below do the same
  // for row details and school loads still under way.
  const unsigned query = ++m_nQuery;
  ++m_nDetail;
  ++m_nSchoolLoad;
  // The fill reads m_listStatistics by index, so it must stop before that list is cleared.
  m_fill.Cancel();
  m_listStatistics.clear();
  if (m_pListItem) {
    m_pListItem->RemoveAll();
    m_pListItem->SetTag(kNoOpenRow);
  }
  m_pager.ClearButtons();

  // The county view is for exams that have counties: it follows the chosen exam.
  const bool levelZero = ChosenExamIsLevelZero();
  if (m_pComboCondition) {
    if (CControlUI *county = m_pComboCondition->GetItemAt(2))
      county->SetVisible(levelZero);
    // An exam without counties cannot keep the county view, so the choice falls back to courses.
    // It is selected without an event, which would otherwise bring OnConditionSelect and a second
    // RunQuery.
    if (!levelZero && m_nCondition == 2) {
      m_nCondition = 0;
      m_pComboCondition->SelectItem(0, false, false);
    }
    m_pComboCondition->SetEnabled(true);
  }
  if (CControlUI *header = FindSubControl("lstHeaderItem"))
    header->SetText(kHeaderTexts[m_nCondition]);
  m_mapSchools.Clear();
  m_nHotSchool = 0;
  for (const char *name : {"LabelSchoolDetail", "EditSchoolSearch", "ButtonSchoolSearch"})
    SetVisible(name, false);
  if (m_pResultSchoolList)
    m_pResultSchoolList->SetVisible(false);
  SetVisible("SelectPage", m_nCondition == 1);
  SetVisible("LabelCourseDetail", m_nCondition == 0);
  SetVisible("ContainerCourseDetail", m_nCondition == 0);
  if (m_nCondition == 0 && m_pComboCourseDetail) {
    // The "all" choice takes index 0 and the reply appends the courses after it, so FillList
    // treats an index above 0 as a chosen course.
    m_pComboCourseDetail->RemoveAll();
    m_pComboCourseDetail->Add(NewChoice(kAllChoice));
    m_pComboCourseDetail->SelectItem(0, false, false);
    ResetSchoolSearch();
  }
  // Schools come page by page through QuerySchools, so the course and county request below is not
  // sent.
  if (m_nCondition == 1) {
    QuerySchools(1);
    return;
  }

  // Shared by the worker and the reply, which keeps it alive until both are done with it.
  struct Query {
    std::vector<std::pair<std::string, std::string>> courses; // text, "course id|template id"
    StatisticsList rows;
    std::string message;
  };
  auto work = std::make_shared<Query>();
  // The combo is read here, on the UI thread; the worker sees only these copies.
  if (m_nCondition == 0 && m_pComboCourse)
    for (int i = 0; i < m_pComboCourse->GetCount(); ++i)
      if (CControlUI *item = m_pComboCourse->GetItemAt(i))
        work->courses.emplace_back(item->GetText(), item->GetUserData());
  const std::string examId = m_strExamId;
  const AreaScope scope = ScopeOfChosenExam();
  const int condition = m_nCondition;
  ShowLoading(0, kQueryText);
  RunAsync(
      0,
      [work, examId, scope, condition](int) {
        std::list<_SCAN_STATISTICS> records;
        // Counties need one request for the whole exam, with the course id left empty, and the
        // records are then grouped.
        if (condition == 2) {
          std::list<_EXAM_COUNTY> counties;
          int result = g_NetwkServer->FindExamById(work->message, examId.c_str(), counties);
          if (result < 0)
            return result;
          const std::string ids[2] = {examId, std::string()};
          result = g_NetwkServer->FindScanStatistics(work->message, ids, "", &records, 2);
          if (result < 0)
            return result;
          work->rows = GroupByCounty(records);
          return 0;
        }
        for (const auto &[text, userData] : work->courses) {
          // The id is the part before the bar: "7|T3" gives "7". Without a bar, find returns npos
          // and the whole text is taken.
          const std::string courseId = userData.substr(0, userData.find('|'));
          const std::string ids[2] = {examId, courseId};
          // The first course that fails ends the loop; the sums made before it stay in work->rows.
          const int result = g_NetwkServer->FindScanStatistics(work->message, ids, "", &records, 0);
          if (result < 0)
            return result;
          work->rows.push_back(SumOfCourse(records, scope, courseId, text));
        }
        return 0;
      },
      [this, work, query, condition](int, int result) {
        // A newer query or a closed page has changed the number, and the page's state is no longer
        // this reply's to touch.
        if (query != m_nQuery)
          return;
        // Taken over even after a failure: if the third of five courses fails, the first two rows
        // are still listed once the message is closed.
        m_listStatistics = std::move(work->rows);
        if (condition == 0 && m_pComboCourseDetail)
          for (const _SCAN_STATISTICS &course : m_listStatistics)
            m_pComboCourseDetail->Add(NewChoice(course.examCourseName, course.examCourseId));
        if (result < 0) {
          ShowLoading(-1, nullptr);
          ShowLoadFailure(m_hWnd, work->message);
        }
        FillList();
      });
}

// Rebuilds the list from m_listStatistics without asking the server. An earlier fill is cancelled
// first so that its rows don't mix with the new ones.
void ContentProgress::FillList() {
  m_fill.Cancel();
  if (!m_pListItem) {
    ShowLoading(-1, nullptr);
    return;
  }
  m_pListItem->RemoveAll();
  m_pListItem->SetTag(kNoOpenRow);
  const bool courseChosen =
      m_nCondition == 0 && m_pComboCourseDetail && m_pComboCourseDetail->GetCurSel() > 0;
  // Copied for the fill, whose slices run later, so that every row's link carries the same exam
  // and course.
  const std::string examId = m_strExamId;
  const std::string courseId = courseChosen ? ChosenUserData(m_pComboCourseDetail) : "";
  m_fill.Start(
      m_listStatistics.size(),
      [this, courseChosen, examId, courseId](std::size_t index) {
        const _SCAN_STATISTICS &record = m_listStatistics[index];
        CDialogBuilder builder;
        auto *row = dynamic_cast<CContainerUI *>(builder.Create(STRINGorID(kRowSkin), "XML"));
        if (!row)
          return;
        const std::string &name = m_nCondition == 1   ? record.schoolName
                                  : m_nCondition == 2 ? record.countyName
                                  : courseChosen      ? record.schoolName
                                                      : record.examCourseName;
        SetCellText(row, "lblName", name);
        SetCellText(row, "lblTotal", std::to_string(record.shouldScanTotal));
        SetCellText(row, "lblScaned", std::to_string(record.scannedTotal));
        SetCellText(row, "lblAbsent", std::to_string(record.absentNum));
        SetCellText(row, "lblException", std::to_string(record.exceptionNum));
        SetCellText(row, "lblOffender", std::to_string(record.offenderNum));
        if (CControlUI *exception = row->FindSubControl("lblException"))
          exception->SetVisible(false);
        const int percent = ProgressPercent(record.scannedTotal, record.shouldScanTotal);
        SetCellText(row, "lblProgress", CountsText(record));
        SetCellText(row, "lblPercent", PercentText(percent));
        if (auto *bar = dynamic_cast<CProgressUI *>(row->FindSubControl("prgsProgress")))
          bar->SetValue(percent);
        if (CControlUI *detail = row->FindSubControl("btnDetail")) {
          // The button remembers its row by address, which OnDetailClick casts back.
          detail->SetTag(reinterpret_cast<UINT_PTR>(row));
          // With a course chosen, the rows are its schools and the button becomes a link. In the
          // plain course list it is hidden, and in the school and county views it is left to
          // unfold the row.
          if (courseChosen)
            MakeLink(detail, LinkData(examId, courseId, record));
          else if (m_nCondition == 0) {
            detail->SetVisible(false);
            detail->SetUserData("");
          }
        }
        // Rows go in by index, and ToggleDetail uses a row's position in the list to find its
        // record in m_listStatistics.
        m_pListItem->Add(row);
      },
      [this] {
        if (m_listStatistics.empty())
          ShowEmptyListRow(m_pListItem);
        if (m_pListItem->GetScrollPos().cy > 0)
          m_pListItem->SetScrollPos(SIZE{0, 0});
        // The overlay stays up until the last slice is in.
        ShowLoading(-1, nullptr);
      });
}

void ContentProgress::OnDetailClick(TNotifyUI &msg) {
  if (!msg.pSender)
    return;
  if (!std::string(msg.pSender->GetUserData()).empty()) {
    OnDetailLink(msg); // a course row's link
    return;
  }
  if (m_nCondition == 0)
    return;
  ToggleDetail(reinterpret_cast<CControlUI *>(msg.pSender->GetTag()));
}

// Keeps at most one row unfolded. With row 3 open, a click on row 3 just folds it, while a click
// on row 5 folds row 3 and opens row 5.
void ContentProgress::ToggleDetail(CControlUI *row) {
  if (!m_pListItem || !row)
    return;
  const int index = m_pListItem->GetItemIndex(row);
  const int open = static_cast<int>(static_cast<std::intptr_t>(m_pListItem->GetTag()));
  m_pListItem->SetTag(kNoOpenRow);
  if (open >= 0)
    if (auto *openRow = dynamic_cast<CContainerUI *>(m_pListItem->GetItemAt(open)))
      CloseDetail(openRow);
  ++m_nDetail; // a detail still on its way belongs to a row closed now
  if (index == open || index < 0 || index >= static_cast<int>(m_listStatistics.size()))
    return;
  // Marked open before the reply arrives, so a second click meanwhile folds the row and makes that
  // reply outdated.
  m_pListItem->SetTag(static_cast<UINT_PTR>(index));
  // The index check above has ruled out the placeholder row of an empty list; the rows FillList
  // adds are containers.
  OpenDetail(static_cast<CContainerUI *>(row), index);
}

void ContentProgress::CloseDetail(CContainerUI *row) {
  for (const char *name : kColumns) {
    auto *column = dynamic_cast<CContainerUI *>(row->FindSubControl(name));
    // Runs backwards because each removal shifts the cells after it; a missing column starts at -1
    // and is skipped.
    for (int i = column ? column->GetCount() - 1 : -1; i >= 0; --i)
      if (column->GetItemAt(i)->GetTag() == kDetailCell)
        column->RemoveAt(i);
  }
  // Back to a single line, however many detail lines had stretched the row.
  row->SetFixedHeight(kRowHeight);
}

// Fetches the lines under one row: a school's by school id, a county's by county id, with the
// condition passed on as the query's level.
void ContentProgress::OpenDetail(CContainerUI *row, int index) {
  const _SCAN_STATISTICS record = m_listStatistics[static_cast<std::size_t>(index)];
  const std::string examId = m_strExamId;
  const std::string id = m_nCondition == 1 ? record.schoolId : record.countyId;
  const int level = m_nCondition;
  const unsigned detail = m_nDetail;
  const unsigned query = m_nQuery;
  struct Detail {
    std::list<_SCAN_STATISTICS> records;
    std::string message;
  };
  auto reply = std::make_shared<Detail>();
  ShowLoading(0, kQueryText);
  RunAsync(
      0,
      [reply, examId, courseId = record.examCourseId, id, level](int) {
        const std::string ids[2] = {examId, courseId};
        return g_NetwkServer->FindScanStatistics(reply->message, ids, id, &reply->records, level);
      },
      [this, reply, row, detail, query](int, int result) {
        // Both numbers are checked before the row pointer is used, since RunQuery and Deactivate
        // change them when they empty the list.
        if (detail != m_nDetail || query != m_nQuery)
          return;
        ShowLoading(-1, nullptr);
        if (result < 0)
          ShowLoadFailure(m_hWnd, reply->message);
        else
          AddDetailLines(row, reply->records);
      });
}

void ContentProgress::AddDetailLines(CContainerUI *row,
                                     const std::list<_SCAN_STATISTICS> &records) {
  // All the columns are looked up before anything is added, so a row lacking one gets no lines
  // rather than uneven ones.
  CContainerUI *columns[std::size(kColumns)] = {};
  for (std::size_t i = 0; i < std::size(kColumns); ++i)
    if (!(columns[i] = dynamic_cast<CContainerUI *>(row->FindSubControl(kColumns[i]))))
      return;
  const AreaScope scope = ScopeOfChosenExam();
  for (const _SCAN_STATISTICS &record : records) {
    if (!scope.Passes(record))
      continue;
    // Each record that passes the area filter adds one line of 60 to the row and one cell to each
    // column, which keeps the columns level: three records make 60 + 3 * 60 = 240.
    row->SetFixedHeight(row->GetFixedHeight() + kRowHeight);
    const int percent = ProgressPercent(record.scannedTotal, record.shouldScanTotal);
    columns[0]->Add(DetailCell(FormatText(
        "【%s】", (m_nCondition == 0 ? record.schoolName : record.examCourseName).c_str())));
    auto *progress = DetailLook(new CVerticalLayoutUI);
    progress->SetInset(RECT{20, 0, 20, 0});
    // The two labels and the bar take 24 + 20 + 8 = 52 of the line's 60.
    progress->Add(CentredLabel(CountsText(record), 24));
    progress->Add(CentredLabel(PercentText(percent), 20));
    progress->Add(ProgressBar(percent, 0xFFCCCCCC));
    columns[1]->Add(progress);
    columns[2]->Add(DetailCell(std::to_string(record.shouldScanTotal)));
    columns[3]->Add(DetailCell(std::to_string(record.scannedTotal)));
    CLabelUI *exception = DetailCell(std::to_string(record.exceptionNum));
    // Hidden like the same figure in the row itself, but still added.
    exception->SetVisible(false);
    columns[4]->Add(exception);
    columns[5]->Add(DetailCell(std::to_string(record.offenderNum)));
    columns[6]->Add(DetailCell(std::to_string(record.absentNum)));
    auto *link = DetailLook(new CVerticalLayoutUI);
    auto *button = new CButtonUI;
    button->SetName("btnDetailLink");
    MakeLink(button, LinkData(m_strExamId, record.examCourseId, record));
    link->Add(button);
    columns[7]->Add(link);
  }
}

// Stores the link's ids in the globals before asking for the page. Empty user data gives four
// empty strings.
void ContentProgress::OnDetailLink(TNotifyUI &msg) {
  if (!msg.pSender)
    return;
  const std::vector<std::string> lines = Lines(std::string(msg.pSender->GetUserData()));
  g_strChosenIds[0] = lines[0];
  g_strChosenIds[1] = lines[1];
  // The school goes into slot 3; slot 2 keeps whatever it held.
  g_strChosenIds[3] = lines[2];
  g_strRegionId = lines[3];
  RequestPage(PAGE_STATIST);
}
