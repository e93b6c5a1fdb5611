/*
 * Lists an exam's students, narrowed by subject, school and room, lets the operator tick rows, and
 * prints a label for the ticked ones. Each choice leads to the next: the loaded course list starts
 * the school load, choosing a school fills the rooms, and choosing a room shows the rows, which
 * come from the platform or, while m_bImported is set, from m_lsImported. Platform loads run
 * through RunAsync and share the counter m_nLoad, so a reply overtaken by a newer load is dropped.
 * Rows enter the list in slices through m_fill, and row i of the list stands for m_lsStudent[i];
 * searching and printing depend on that pairing.
 */
#include <content/contentprint.h>

#include <content/combochoice.h>
#include <content/studentcsv.h>
#include <content/studentlabels.h>
#include <control/printlabels.h>
#include <globals.h>
#include <network/examareas.h>
#include <network/netwkserver.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/markup_text.h>
#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/timer.h>

#include <memory>

using namespace DuiLib;

namespace {

constexpr char kUntickedImage[] =
    "file='image\\CTRL_CHECK3_FORE.png' dest='23,2,37,16' source='0,0,14,14'";
constexpr char kTickedImage[] =
    "file='image\\CTRL_CHECK3_SELECT.png' dest='23,2,37,16' source='0,0,14,14'";
// Must stay equal to the "ResultDetail" in the message map: link and focus notices from the rows
// find their handlers by this name, and IsStudentRow tells student rows from others by it.
constexpr char kRowName[] = "ResultDetail";
constexpr int kRowHeight = 19;

bool IsStudentRow(CControlUI *row) { return row && row->GetName() == kRowName; }

} // namespace

ContentPrint::ContentPrint(WindowTask *pTask) : ContentBase(610, pTask) {}

// The callbacks of both fills capture this, so neither may run another slice once the page is
// being destroyed.
ContentPrint::~ContentPrint() {
  m_roomFill.Cancel();
  m_fill.Cancel();
}

// Enter in the search box and the search button share one handler. So do the two check options,
// which OnCheckOption tells apart by the sender's name.
DUI_BEGIN_MESSAGE_MAP(ContentPrint, ContentBase)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboSubject", ContentPrint::OnSubjectSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboSchool", ContentPrint::OnSchoolSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboRoom", ContentPrint::OnRoomSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboPaper", ContentPrint::OnLabelSizeSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboPrinter", ContentPrint::OnPrinterSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_LINK, "ResultDetail", ContentPrint::OnRowLink)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SETFOCUS, "ResultDetail", ContentPrint::OnRowFocus)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_RETURN, "EditSearch", ContentPrint::OnSearch)
DUI_ON_CLICK_CTRNAME("ButtonSearch", ContentPrint::OnSearch)
DUI_ON_CLICK_CTRNAME("ButtonPrint", ContentPrint::OnPrint)
DUI_ON_CLICK_CTRNAME("OptionCheckAll", ContentPrint::OnCheckOption)
DUI_ON_CLICK_CTRNAME("OptionCheckReserve", ContentPrint::OnCheckOption)
DUI_ON_CLICK_CTRNAME("ButtonBehand", ContentPrint::OnSelectAfter)
DUI_ON_CLICK_CTRNAME("ButtonImport", ContentPrint::OnImport)
DUI_END_MESSAGE_MAP()

BOOL ContentPrint::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                        LRESULT &lResult, DWORD dwMsgMapID) {
  // The printer object answers its own timer and listings; other timers are the base's.
  if ((uMsg != WM_TIMER || wParam == ControlPrinter::kRefreshTimer) &&
      m_printer.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
    return TRUE;
  return ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// A control missing from the layout, or of another type, leaves its pointer null, which is why the
// methods below test these pointers before use. Markup is switched on for the list because the
// tick cell of a row is a link; AddRow has to escape foreign text for the same reason.
int ContentPrint::CreateContent(CContainerUI *pParent) {
  ContentBase::CreateContent(pParent);
  m_pListResult = dynamic_cast<CListUI *>(FindSubControl("ListResult"));
  m_pComboPrinter = dynamic_cast<CComboUI *>(FindSubControl("ComboPrinter"));
  m_pComboSubject = dynamic_cast<CComboUI *>(FindSubControl("ComboSubject"));
  m_pComboSchool = dynamic_cast<CComboUI *>(FindSubControl("ComboSchool"));
  m_pComboRoom = dynamic_cast<CComboUI *>(FindSubControl("ComboRoom"));
  m_pComboPaper = dynamic_cast<CComboUI *>(FindSubControl("ComboPaper"));
  if (m_pListResult)
    m_pListResult->GetListInfo()->bShowHtml = true;
  m_printer.Attach(m_pComboPrinter);
  return 0;
}

bool ContentPrint::Activate() {
  ContentBase::Activate();
  if (CControlUI *behind = FindSubControl("ButtonBehand"))
    behind->SetEnabled(false);
  m_bConfirmChange = 0;
  LoadExams(1);
  m_printer.EnableRefresh(1);
  // The sizes are asked for by index until the printer object returns a negative value or a null
  // name. Selecting the first one notifies OnLabelSizeSelect, which hands the matching layout to
  // the printer object.
  if (m_pComboPaper) {
    m_pComboPaper->RemoveAll();
    const char *name = nullptr;
    for (int index = 0; m_printer.GetLabelSizeName(index, name) >= 0 && name; ++index)
      m_pComboPaper->Add(NewChoice(name));
    m_pComboPaper->SelectItem(0);
  }
  UpdatePrintControls();
  return true;
}

// While a job is printing the operator is asked first; any answer but yes returns -1 before a
// fill, a load or the timer has been touched, so the page goes on as it was.
int ContentPrint::Deactivate() {
  if (m_bPrinting && ::MessageBox(m_hWnd, "正在打印中，是否终止打印？", "提示",
                                  MB_YESNO | MB_ICONQUESTION) != IDYES)
    return -1;
  return ShutDown();
}

// Ends the page's work without asking, unlike Deactivate, which comes here after its question.
int ContentPrint::ShutDown() {
  ++m_nLoad; // replies still on their way are for a page that has gone
  m_roomFill.Cancel();
  m_fill.Cancel();
  m_printer.EnableRefresh(0);
  ::KillTimer(m_hWnd, ControlPrinter::kRefreshTimer);
  // The base version is named explicitly: a plain Deactivate() would call this class's own, which
  // calls ShutDown again without end.
  const int result = ContentBase::Deactivate();
  // Emptied here, thousands of rows are deleted a slice at a time.
  if (result >= 0 && m_pListResult)
    m_pListResult->RemoveAll();
  return result;
}

// Copies, label size and the print button are usable just while the combo lists at least one
// printer. Runs on activation and again at each printer choice.
void ContentPrint::UpdatePrintControls() {
  const bool printers = m_pComboPrinter && m_pComboPrinter->GetCount() > 0;
  for (const char *name : {"EditCopies", "ComboPaper", "ButtonPrint"})
    if (CControlUI *control = FindSubControl(name))
      control->SetEnabled(printers);
}

void ContentPrint::OnPrinterSelect(TNotifyUI &) { UpdatePrintControls(); }

// Starts the page afresh for the chosen exam: rows, ticks, totals and an imported list are dropped
// before the schools are loaded. EmptyRows has to come before m_lsStudent and m_lsImported are
// cleared, since a running fill reads both by index.
void ContentPrint::OnCourseListLoaded() {
  m_roomFill.Cancel();
  EmptyRows();
  m_lsStudent.clear();
  m_nSelected = 0;
  m_nTotal = 0;
  // The subject controls are shown when the exam's combo item carries a non-zero tag. Hidden or
  // not, the combo's index is still used as the category of a query, so it is put back to 0 below;
  // otherwise an earlier choice of 2 would go on filtering unseen.
  bool split = false;
  if (m_pComboExam && m_pComboExam->GetCurSel() >= 0)
    split = m_pComboExam->GetItemAt(m_pComboExam->GetCurSel())->GetTag() != 0;
  for (const char *name : {"LabelSubject", "ComboSubject"})
    if (CControlUI *control = FindSubControl(name))
      control->SetVisible(split);
  if (m_pComboSubject)
    m_pComboSubject->SelectItem(0, false, false); // "全部" until the operator narrows it
  m_bImported = false;
  m_lsImported.clear();
  LoadSchools();
  ResetTicks();
  SetLabel("LabelTotal", 0);
}

void ContentPrint::SetLabel(const char *name, int value) {
  if (CControlUI *label = FindSubControl(name))
    label->SetText(std::to_string(value).c_str());
}

// Loads the exam's schools and selects the first, which sets off the rooms and then the rows. The
// worker gets copies of the ids and two shared results, so it touches no member of the page.
void ContentPrint::LoadSchools() {
  struct School {
    std::string name, orgId;
  };
  auto schools = std::make_shared<std::vector<School>>();
  auto message = std::make_shared<std::string>();
  const std::string examId = m_strExamId;
  const auto level4 = m_mapExamOrg.find(examId);
  const std::string examOrg = level4 != m_mapExamOrg.end() ? level4->second : std::string();
  // If the exam has a recorded organisation other than g_strAreaId, the list is cut to schools
  // whose orgId is g_strAreaId. With exam organisation A and area B, just B's schools stay; with A
  // and A, or an exam not in the map, all of them do.
  const bool ownSchoolsOnly = level4 != m_mapExamOrg.end() && examOrg != g_strAreaId;
  const std::string areaId = g_strAreaId;
  const unsigned load = ++m_nLoad;
  ShowLoading(0, "正在获取学校信息");
  RunAsync(
      0,
      [schools, message, examId, ownSchoolsOnly, areaId](int) {
        std::list<_EXAM_SCHOOL> found;
        if (g_NetwkServer->ListSchools(*message, examId.c_str(), found) < 0)
          return -1;
        for (const _EXAM_SCHOOL &school : found)
          if (!ownSchoolsOnly || school.orgId == areaId)
            schools->push_back({school.schoolName, school.orgId});
        return static_cast<int>(schools->size());
      },
      [this, schools, message, load](int, int result) {
        // An overtaken reply leaves before ShowLoading(-1), because the loading notice on screen
        // by then belongs to the newer load.
        if (load != m_nLoad)
          return;
        ShowLoading(-1, nullptr);
        if (!m_pComboSchool)
          return;
        m_pComboSchool->RemoveAll();
        if (result < 0) {
          // Not "暂无数据": the exam may well have examinees.
          EmptyRows();
          ShowLoadFailure(m_hWnd, *message);
          return;
        }
        for (const auto &school : *schools)
          m_pComboSchool->Add(NewChoice(school.name, school.orgId));
        if (m_pComboSchool->GetCount() == 0) {
          EmptyRows();
          ShowEmptyListRow(m_pListResult); // no school of this exam to list
          return;
        }
        // This selection notifies OnSchoolSelect, which goes on to the rooms.
        m_pComboSchool->SelectItem(0);
      });
}

void ContentPrint::OnSubjectSelect(TNotifyUI &) {
  if (!m_pComboSubject || m_pComboSubject->GetCurSel() < 0)
    return;
  // The ticks are reset first because the rows that carry them are about to be replaced.
  ResetTicks();
  ShowChosenRows();
}

void ContentPrint::OnSchoolSelect(TNotifyUI &) {
  // Chosen quietly: the rooms below show the rows once.
  if (m_pComboSubject && m_pComboSubject->GetCurSel() < 0)
    m_pComboSubject->SelectItem(0, false, false);
  // The previous school's rows go before anything loads: nothing of theirs can be ticked
  // or printed while this school's rooms are asked for, nor when it has none.
  ShowNoRows();
  m_roomFill.Cancel();
  if (m_pComboRoom)
    m_pComboRoom->RemoveAll();
  if (m_bImported) {
    FillImportedRooms(); // then shows the rows
    return;
  }
  LoadRooms();
}

// Asks for the rooms of the chosen school. "全部" always goes in at index 0, and LoadStudents and
// ShowImported both take index 0, or no selection, as no room filter. On failure it stays the sole
// entry and is left unselected, so no row load follows the error.
void ContentPrint::LoadRooms() {
  auto rooms = std::make_shared<std::list<std::string>>();
  auto message = std::make_shared<std::string>();
  const std::string examId = m_strExamId;
  const std::string schoolId = ChosenUserData(m_pComboSchool);
  const unsigned load = ++m_nLoad;
  ShowLoading(0, "正在获取考场信息");
  RunAsync(
      0,
      [rooms, message, examId, schoolId](int) {
        return g_NetwkServer->FindExamRoomList(*message, examId, schoolId, rooms.get());
      },
      [this, rooms, message, load](int, int result) {
        if (load != m_nLoad)
          return;
        ShowLoading(-1, nullptr);
        if (!m_pComboRoom)
          return;
        m_pComboRoom->RemoveAll();
        m_pComboRoom->Add(NewChoice(kAllChoice));
        if (result < 0) {
          ShowLoadFailure(m_hWnd, *message);
          return;
        }
        if (rooms->empty())
          return; // rows come when "全部" is chosen by hand
        for (const std::string &room : *rooms)
          m_pComboRoom->Add(NewChoice(room));
        // Notifies OnRoomSelect, which loads the rows; this is the end of the chain that began
        // with the schools.
        m_pComboRoom->SelectItem(0);
      });
}

void ContentPrint::OnRoomSelect(TNotifyUI &) {
  ResetTicks();
  ShowChosenRows();
}

void ContentPrint::ShowChosenRows() {
  if (m_bImported)
    ShowImported(m_nPage);
  else
    LoadStudents(m_nPage);
}

// Fetches one page of students for the current subject, school and room. EmptyRows comes before
// the clear because it cancels the fill, whose next slice would otherwise index an emptied
// m_lsStudent.
void ContentPrint::LoadStudents(int nPage) {
  EmptyRows();
  m_lsStudent.clear();
  // Shared by the worker and the reply: the worker fills it, and the reply moves the rows into the
  // page's members on the UI thread if the load is still current.
  struct Query {
    std::list<_STUDENT_LABEL> rows;
    std::vector<_STUDENT_LABEL> sorted;
    int total = 0;
    std::string message;
  };
  auto query = std::make_shared<Query>();
  // The combo's index is the category itself; no selection (-1) becomes 0.
  const int category = m_pComboSubject ? std::max(m_pComboSubject->GetCurSel(), 0) : 0;
  const std::string schoolId = ChosenUserData(m_pComboSchool);
  const std::string room =
      m_pComboRoom && m_pComboRoom->GetCurSel() > 0 ? ChosenText(m_pComboRoom) : std::string();
  const std::string examId = m_strExamId;
  const int size = m_nPageSize;
  const unsigned load = ++m_nLoad;
  ShowLoading(0, "正在获取考生信息");
  RunAsync(
      nPage,
      [query, examId, category, schoolId, room, size](int page) {
        const int result =
            g_NetwkServer->StudentPage(query->message, examId, "", &query->rows, page, size,
                                       &query->total, category, schoolId, room);
        if (result < 0)
          return result;
        // The rows are moved from the list into a vector and sorted on the worker, so the UI
        // thread is not held. The sort covers this page of rows, not the whole result.
        query->sorted.assign(std::make_move_iterator(query->rows.begin()),
                             std::make_move_iterator(query->rows.end()));
        query->rows.clear();
        SortStudentLabels(query->sorted);
        return query->total;
      },
      [this, query, load](int page, int result) {
        if (load != m_nLoad)
          return;
        if (result >= 0) {
          // The page number moves on just when the page had rows. An empty page keeps the earlier
          // number, while the total and the empty row list are still taken over.
          if (!query->sorted.empty())
            m_nPage = page;
          m_nTotal = query->total;
          m_lsStudent = std::move(query->sorted);
        } else {
          m_strMessage = query->message;
        }
        ShowStudents(result);
      });
}

// On failure the notice is taken down here and the total is left alone. On success it stays up
// until ShowRows has put in its last row.
void ContentPrint::ShowStudents(int nResult) {
  if (m_pListResult)
    m_pListResult->SetBkColor(0xFFFFFFFF);
  if (nResult < 0) {
    ShowLoading(-1, nullptr);
    ShowLoadFailure(m_hWnd, m_strMessage);
    return;
  }
  SetLabel("LabelTotal", m_nTotal);
  // Numbering runs on across pages: with 50 rows a page, page 3 starts at (3 - 1) * 50 + 1 = 101.
  ShowRows((m_nPage - 1) * m_nPageSize + 1);
}

// Shows the imported rows that match the chosen school, subject and room, without asking the
// platform. School and room are compared by their text, with kAllChoice standing for no
// restriction. An empty import returns at once and leaves the list as it is.
void ContentPrint::ShowImported(int nFirst) {
  if (m_lsImported.empty())
    return;
  const std::string school =
      m_pComboSchool && m_pComboSchool->GetCurSel() >= 0 ? ChosenText(m_pComboSchool) : kAllChoice;
  const int category = m_pComboSubject ? std::max(m_pComboSubject->GetCurSel(), 0) : 0;
  const std::string room =
      m_pComboRoom && m_pComboRoom->GetCurSel() > 0 ? ChosenText(m_pComboRoom) : kAllChoice;
  ++m_nLoad; // a platform load still out is no longer wanted
  EmptyRows();
  m_lsStudent.clear();
  // Counted here, copied with their rows: copying 50,000 rows at once held the window.
  std::size_t count = 0;
  for (const _STUDENT_LABEL &row : m_lsImported)
    count += IsImportedRowShown(row, school, category, room) ? 1 : 0;
  SetLabel("LabelTotal", static_cast<int>(count));
  if (count == 0 || !m_pListResult) {
    ShowEmptyListRow(m_pListResult);
    return;
  }
  // Room for all matches is taken once, so the vector does not reallocate and move its rows in the
  // middle of the fill.
  m_lsStudent.reserve(count);
  ShowLoading(0, "正在显示考生信息");
  auto next = std::make_shared<std::size_t>(0); // the imported row to look at next
  m_fill.Start(
      count,
      [this, next, school, category, room, nFirst](std::size_t index) {
        // The search has no end test: it relies on the fill asking for exactly count rows and on
        // m_lsImported not changing meanwhile. With rows 1 and 3 of five matching, the first call
        // skips 0, copies 1 and leaves next at 2; the second skips 2 and copies 3. The copy must
        // precede AddRow, which reads m_lsStudent[index].
        while (!IsImportedRowShown(m_lsImported[*next], school, category, room))
          ++*next;
        m_lsStudent.push_back(m_lsImported[(*next)++]);
        AddRow(index, nFirst);
      },
      [this] { ShowLoading(-1, nullptr); });
}

// Selecting the first school leads to OnSchoolSelect, so m_bImported has to be set by the time
// that is handled; otherwise the rooms would be asked of the platform instead of the import.
void ContentPrint::FillImportedSchools() {
  if (!m_pComboSchool)
    return;
  m_pComboSchool->RemoveAll();
  for (const std::string &school : ImportedSchoolChoices(m_lsImported))
    m_pComboSchool->Add(NewChoice(school));
  if (m_pComboSchool->GetCount() > 0)
    m_pComboSchool->SelectItem(0);
}

// Fills the room combo from the import and then shows the rows itself, so the "全部" entry is
// selected without a notice. If "全部" is the single school entry, its rooms are still listed.
void ContentPrint::FillImportedRooms() {
  m_roomFill.Cancel();
  const std::string school = ChosenText(m_pComboSchool);
  if (m_pComboRoom)
    m_pComboRoom->RemoveAll();
  // "全部" of several schools lists no rooms: it shows every row.
  if (!m_pComboRoom || (school == kAllChoice && m_pComboSchool->GetCount() != 1)) {
    ShowImported(m_nPage);
    return;
  }
  m_pComboRoom->Add(NewChoice(kAllChoice));
  // A big school has rooms by the thousand: they go in a slice at a time, then the rows.
  auto rooms = std::make_shared<std::vector<std::string>>(ImportedRooms(m_lsImported, school));
  m_roomFill.Start(
      rooms->size(),
      [this, rooms](std::size_t index) { m_pComboRoom->Add(NewChoice((*rooms)[index])); },
      [this] {
        // The rooms arrive over several slices, and the operator may have picked one in between;
        // that choice is kept.
        if (m_pComboRoom->GetCurSel() < 0)
          m_pComboRoom->SelectItem(0, false, false); // quietly: the rows follow here
        ShowImported(m_nPage);
      });
}

void ContentPrint::ShowNoRows() {
  EmptyRows();
  m_lsStudent.clear();
  m_nTotal = 0;
  SetLabel("LabelTotal", 0);
  ResetTicks();
}

// The fill is cancelled before the rows go, or its next slice would add rows to the emptied list.
// m_lsStudent is left to the caller, who clears it after this call.
void ContentPrint::EmptyRows() {
  m_fill.Cancel();
  if (m_pListResult)
    m_pListResult->RemoveAll();
}

// Puts all of m_lsStudent into the list, a slice at a time; the vector must not change until the
// fill is done or cancelled. Each way out takes the loading notice down, the full one from the
// fill's closing callback.
void ContentPrint::ShowRows(int nFirst) {
  if (!m_pListResult) {
    ShowLoading(-1, nullptr);
    return;
  }
  if (m_lsStudent.empty()) {
    ShowEmptyListRow(m_pListResult);
    ShowLoading(-1, nullptr);
    return;
  }
  m_fill.Start(
      m_lsStudent.size(), [this, nFirst](std::size_t index) { AddRow(index, nFirst); },
      [this] { ShowLoading(-1, nullptr); });
}

// Appends the row for m_lsStudent[index], so calls must come in index order into an emptied list
// to keep the two in step. The tag holds the tick, 0 for unticked. The link in the first column is
// what a click hits to reach OnRowLink. The list owns the row and deletes it in RemoveAll.
void ContentPrint::AddRow(std::size_t index, int nFirst) {
  const _STUDENT_LABEL &student = m_lsStudent[index];
  auto *row = new CListTextElementUI;
  row->SetName(kRowName);
  row->SetUserData(student.examNo.c_str());
  row->SetTag(0);
  row->SetFixedHeight(kRowHeight);
  row->SetBkImage(kUntickedImage);
  m_pListResult->Add(row);
  // With nFirst 101, index 2 is numbered 103.
  const std::string number = std::to_string(nFirst + static_cast<int>(index));
  // The list draws markup: the platform's and the imported list's texts are escaped.
  const std::string texts[] = {"<a>    </a>",
                               number,
                               DuiLib::EscapeMarkup(student.schoolName),
                               "",
                               DuiLib::EscapeMarkup(student.examNo),
                               DuiLib::EscapeMarkup(student.name),
                               DuiLib::EscapeMarkup(student.examRoomNo),
                               DuiLib::EscapeMarkup(student.seatNo),
                               CategoryText(student.artCategory),
                               DuiLib::EscapeMarkup(student.className),
                               DuiLib::EscapeMarkup(student.subject)};
  // The bound has to match the number of entries in texts.
  for (int column = 0; column < 11; ++column)
    row->SetText(column, texts[column].c_str());
}

// Clears both options without notifying and zeroes the count, but leaves the tags of the rows
// alone, so callers empty or replace the rows as well.
void ContentPrint::ResetTicks() {
  for (const char *name : {"OptionCheckReserve", "OptionCheckAll"})
    if (auto *option = dynamic_cast<COptionUI *>(FindSubControl(name)))
      option->Selected(false, false);
  m_nSelected = 0;
  ShowSelectedCount();
}

void ContentPrint::ShowSelectedCount() { SetLabel("LableSelected", m_nSelected); }

// Tag, image and m_nSelected change together here. A row already in the wanted state is passed
// over, which keeps the count right: ticking all of 10 rows with 3 ticked adds 7. Callers refresh
// the label themselves, once after a whole loop.
void ContentPrint::SetTicked(CControlUI *row, bool ticked) {
  if ((row->GetTag() != 0) == ticked)
    return;
  row->SetTag(ticked ? 1 : 0);
  row->SetBkImage(ticked ? kTickedImage : kUntickedImage);
  m_nSelected += ticked ? 1 : -1;
}

void ContentPrint::OnRowLink(TNotifyUI &msg) {
  if (!IsStudentRow(msg.pSender))
    return;
  SetTicked(msg.pSender, msg.pSender->GetTag() == 0);
  ShowSelectedCount();
}

void ContentPrint::OnRowFocus(TNotifyUI &) {
  if (CControlUI *behind = FindSubControl("ButtonBehand"))
    behind->SetEnabled(true);
}

// "OptionCheckAll" gives the rows one common state; the other option inverts each row, so 3 ticked
// of 10 become 7.
void ContentPrint::OnCheckOption(TNotifyUI &msg) {
  if (!m_pListResult)
    return;
  auto *option = dynamic_cast<COptionUI *>(msg.pSender);
  const bool all = msg.pSender->GetName() == "OptionCheckAll";
  // The option is about to toggle: checking it ticks every row, unchecking unticks them.
  const bool wanted = all && option && !option->IsSelected();
  for (int i = 0; i < m_pListResult->GetCount(); ++i) {
    CControlUI *row = m_pListResult->GetItemAt(i);
    if (IsStudentRow(row))
      SetTicked(row, all ? wanted : row->GetTag() == 0);
  }
  ShowSelectedCount();
}

// Ticks from the selected row down to the last, the selected one included: with 10 rows and row 6
// selected, rows 6 to 9. Ticks above it stay. The button then goes off until a row takes the focus
// again.
void ContentPrint::OnSelectAfter(TNotifyUI &) {
  if (!m_pListResult)
    return;
  const int selected = m_pListResult->GetCurSel();
  if (selected >= 0) {
    for (int i = selected; i < m_pListResult->GetCount(); ++i)
      if (CControlUI *row = m_pListResult->GetItemAt(i); IsStudentRow(row))
        SetTicked(row, true);
    ShowSelectedCount();
  }
  if (CControlUI *behind = FindSubControl("ButtonBehand"))
    behind->SetEnabled(false);
}

// Looks for an exact match of exam number or name among the rows shown, not on other pages. It
// starts from the top each time, so a repeated search stops at the same first match; with no match
// the selection stays.
void ContentPrint::OnSearch(TNotifyUI &) {
  CControlUI *edit = FindSubControl("EditSearch");
  if (!edit || !m_pListResult)
    return;
  const std::string wanted = edit->GetText();
  // During a fill the list can be shorter than m_lsStudent: 2,000 students with 300 rows added so
  // far gives 300. The smaller count keeps both indexes in range.
  const int rows = std::min(m_pListResult->GetCount(), static_cast<int>(m_lsStudent.size()));
  for (int i = 0; i < rows; ++i) {
    const _STUDENT_LABEL &student = m_lsStudent[static_cast<std::size_t>(i)];
    if (student.examNo != wanted && student.name != wanted)
      continue;
    m_pListResult->SelectItem(i, true);
    m_pListResult->EnsureVisible(i);
    if (CControlUI *row = m_pListResult->GetItemAt(i))
      row->SetFocus();
    return;
  }
}

// Looks up the stored setting by the size's name and passes it to the printer object. Positions 0
// to 4 give 0 as the second argument, 5 and up give 1, so the order of the combo's entries
// matters.
void ContentPrint::OnLabelSizeSelect(TNotifyUI &) {
  const int index = m_pComboPaper ? std::max(m_pComboPaper->GetCurSel(), 0) : 0;
  const _LABEL_SETTING setting =
      StoredLabelSetting(ChosenText(m_pComboPaper), index >= 5 ? 1 : 0, ReadPrintLabels());
  m_printer.SetLayout(setting.width, setting.height, setting.column, setting.courseClass,
                      setting.unprintable[0], setting.unprintable[1], setting.unprintable[2],
                      setting.unprintable[3]);
}

// Copies out the students whose rows are ticked, in list order, matching row to student by index.
// Being copies, they are unaffected when the list is refilled during printing.
std::vector<_STUDENT_LABEL> ContentPrint::TickedLabels() const {
  std::vector<_STUDENT_LABEL> labels;
  if (!m_pListResult)
    return labels;
  const int rows = std::min(m_pListResult->GetCount(), static_cast<int>(m_lsStudent.size()));
  for (int i = 0; i < rows; ++i) {
    CControlUI *row = m_pListResult->GetItemAt(i);
    if (IsStudentRow(row) && row->GetTag() != 0)
      labels.push_back(m_lsStudent[static_cast<std::size_t>(i)]);
  }
  return labels;
}

void ContentPrint::OnPrint(TNotifyUI &) {
  CControlUI *edit = FindSubControl("EditCopies");
  const int copies = CopiesFromText(edit ? std::string(edit->GetText()) : std::string());
  const std::string question = "请确认打印机内的标签纸是否是：\n" + ChosenText(m_pComboPaper) +
                               "\n打印份数： " + std::to_string(copies);
  if (::MessageBox(m_hWnd, question.c_str(), "提示", MB_YESNO | MB_ICONINFORMATION) != IDYES)
    return;
  // Taken here, on the UI thread, before the job starts.
  auto labels = std::make_shared<std::vector<_STUDENT_LABEL>>(TickedLabels());
  auto message = std::make_shared<std::string>();
  ControlPrinter *printer = &m_printer;
  // Settled here as well, since the job must not read the combo from its own thread.
  const std::optional<PrinterChoice> chosen = m_printer.ChosenPrinter();
  // Stays set until OnPrinted, and makes Deactivate ask before the page is left.
  m_bPrinting = true;
  ShowLoading(0, "正在打印学生信息");
  const int posted = RunAsync(
      copies,
      [labels, message, printer, chosen](int count) {
        *message = "打印份数必须是大于0的正整数";
        // The message is set before each test, so whichever one fails leaves its own text: 0
        // copies gives the first, 2 copies with nothing ticked the second.
        if (count < 1)
          return -1;
        *message = "没有打印数据";
        if (labels->empty())
          return -1;
        return printer->Print(*message, chosen, count, std::move(*labels));
      },
      [this, message](int, int result) {
        m_strMessage = *message;
        OnPrinted(result);
      });
  // A job that was not accepted brings no reply, so the flag and the notice are undone here
  // instead of in OnPrinted.
  if (posted < 0) {
    m_bPrinting = false;
    ShowLoading(-1, nullptr);
  }
}

// The flag drops before the message box, which handles messages while open: leaving the page then
// must not ask about a job that is over. The result decides whether the box appears, not the text,
// which can be filled after a success too.
void ContentPrint::OnPrinted(int nResult) {
  m_bPrinting = false;
  ShowLoading(-1, nullptr);
  if (nResult < 0)
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
  m_strMessage.clear();
}
