/*
 * Loads the user's exams together with the scans on this computer that still wait for upload, and
 * shows them as a list in which opening an exam fetches its courses. Requests run on the pool,
 * while their replies and the gradual filling of the list touch the controls. Each load of the
 * list takes a new number from m_nListLoad, and a reply carrying an older number is dropped;
 * leaving the page raises the number too. A course button leaves its ids in g_strChosenIds and
 * then asks for the next page.
 */
#include <content/contentexam.h>

#include <filehelpers.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <store/localdatabase.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>

#include <cstdlib>
#include <stdexcept>

using namespace DuiLib;

ContentExam::ContentExam(WindowTask *pTask) : ContentBase(2001, pTask) {}

// The fill's callbacks use this page and its list, so a fill still under way must stop before they
// go.
ContentExam::~ContentExam() { m_fill.Cancel(); }

DUI_BEGIN_MESSAGE_MAP(ContentExam, ContentBase)
DUI_ON_CLICK_CTRNAME("ButtonExam", ContentExam::OnExamClick)
DUI_ON_CLICK_CTRNAME("ButtonStatist", ContentExam::OnCourseButton)
DUI_ON_CLICK_CTRNAME("ButtonResult", ContentExam::OnCourseButton)
DUI_END_MESSAGE_MAP()

BOOL ContentExam::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT &, DWORD) {
  return FALSE;
}

int ContentExam::CreateContent(CContainerUI *pParent) {
  ContentBase::CreateContent(pParent);
  m_pListExam = dynamic_cast<CListUI *>(FindSubControl(_T("ListExam")));
  if (m_pListExam) {
    m_pListExam->SetHotItemBkColor(0);
    m_pListExam->SetSelectedItemBkColor(0);
  }
  return 0;
}

bool ContentExam::Activate() {
  ContentBase::Activate();
  LoadExamList();
  return true;
}

int ContentExam::Deactivate() {
  ++m_nListLoad; // replies still on their way are for a page that has gone
  m_fill.Cancel();
  // A negative result from the base leaves the rows in place, though the fill has been stopped by
  // then.
  const int result = ContentBase::Deactivate();
  // Emptied here, its exams are deleted a slice at a time; deleted with the page, all
  // thousands of them would go at once.
  if (result >= 0 && m_pListExam)
    m_pListExam->RemoveAll();
  return result;
}

// Runs on the pool, so it is static and takes what it needs as arguments instead of reading the
// page.
ContentExam::PendingQuery ContentExam::QueryPendingUploads(const std::string &userId,
                                                           const std::string &roles) {
  PendingQuery query;
  const std::string path = GetLocalDatabasePath();
  // No readable store means that nothing is waiting here, which is not reported as an error.
  if (!IsFileReadable(path))
    return query;
  // The user's own rows unless an administrator asks; the id is bound, never spliced in.
  std::string sql = "SELECT id, exam_id, course_id FROM scans WHERE ";
  std::vector<SqlValue> params;
  // The condition and its parameter are added together, since the number of question marks must
  // match the number of bound values. An administrator's query ends up with neither and filters on
  // tobe_uploaded alone.
  if (roles.find("GLY") == std::string::npos) {
    sql += "user_id = ? AND ";
    params.emplace_back(userId);
  }
  sql += "tobe_uploaded > 0";
  try {
    LocalDatabase db(path);
    // Groups the scan ids by exam and then by course: a row of "17", "E1", "C2" adds 17 to
    // scans["E1"]["C2"]. A row that is too short makes at() throw, which ends in the handler
    // below.
    for (const std::vector<std::string> &row : db.Query(sql, params))
      query.scans[row.at(1)][row.at(2)].push_back(std::strtoll(row.at(0).c_str(), nullptr, 10));
  } catch (const std::exception &error) {
    // Rows read before the failure are dropped, so an error does not come with half a result.
    query.scans.clear();
    query.error = error.what();
  }
  return query;
}

void ContentExam::LoadExamList() {
  auto exams = std::make_shared<ExamList>();
  auto pending = std::make_shared<PendingQuery>();
  auto message = std::make_shared<std::string>();
  // Taken before posting, so that replies to earlier loads are out of date from here on.
  const unsigned generation = ++m_nListLoad;
  m_fill.Cancel();
  const std::string userId = g_strUserId;
  const std::string roles = g_strUserRoles;
  ShowLoading(0, "please waiting.");
  const int posted = RunAsync(
      0,
      [exams, pending, message, userId, roles](int) {
        *pending = QueryPendingUploads(userId, roles);
        return g_NetwkServer->ListExams(*message, false, 0, *exams);
      },
      [this, exams, pending, message, generation](int, int result) {
        // An outdated reply leaves the overlay alone as well, since it may belong to a newer load
        // by now.
        if (generation != m_nListLoad)
          return;
        // Must be in place before ShowExams, whose rows read the pending scans. A failed local
        // query is reported, but the exams are still shown.
        m_mapPendingScans = std::move(pending->scans);
        m_strMessage = *message;
        if (!pending->error.empty())
          ::MessageBox(m_hWnd, ("查询扫描数据错误: " + pending->error).c_str(), "错误",
                       MB_ICONERROR);
        ShowExams(*exams, result);
      });
  // Without a posted task no reply will come to take the overlay down.
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

// Each way out takes the overlay down, either at once or, for a filled list, when the last slice
// is done.
void ContentExam::ShowExams(const ExamList &exams, int result) {
  if (!m_pListExam) {
    ShowLoading(-1, nullptr);
    return;
  }
  m_pListExam->RemoveAll();
  if (result < 0) {
    ShowLoading(-1, nullptr);
    ShowLoadFailure(m_hWnd, m_strMessage);
    return;
  }
  if (exams.empty()) {
    ShowEmptyListRow(m_pListExam);
    ShowLoading(-1, nullptr);
    return;
  }
  // The fill goes on after this method returns, so it needs its own copy of the exams, and a
  // vector lets it reach them by index.
  auto rows = std::make_shared<std::vector<_EXAM_ITEM>>(exams.begin(), exams.end());
  m_fill.Start(
      rows->size(),
      [this, rows](std::size_t index) {
        auto *item = new CExamItem(
            [this](CExamItem &opening, unsigned request) { LoadCourses(opening, request); });
        m_pListExam->Add(item);
        item->SetExam((*rows)[index], index != 0, m_mapPendingScans);
      },
      [this] {
        // The first exam is opened once the rows are all there.
        if (m_pListExam->GetCount() > 0) {
          m_pListExam->ExpandItem(0);
          m_pListExam->SelectItem(0);
        }
        ShowLoading(-1, nullptr);
      });
}

void ContentExam::LoadCourses(CExamItem &item, unsigned request) {
  auto courses = std::make_shared<CourseList>();
  auto message = std::make_shared<std::string>();
  // The reply keeps the id and not the row, because the row may have been deleted by the time it
  // arrives.
  const std::string examId = item.ExamId();
  // The number is read and not raised: courses belong to the list now shown, and asking for them
  // must not make that list outdated.
  const unsigned generation = m_nListLoad;
  RunAsync(
      0,
      [courses, message, examId](int) {
        return g_NetwkServer->ListCourses(*message, examId.c_str(), *courses, 0);
      },
      [this, courses, message, examId, generation, request](int, int result) {
        if (generation != m_nListLoad || !m_pListExam)
          return; // the list was loaded again meanwhile
        // The row is found again through the list. If the user has opened another exam meanwhile,
        // the ids differ and the reply is dropped.
        const int expanded = m_pListExam->GetExpandedItem();
        auto *item = dynamic_cast<CExamItem *>(m_pListExam->GetItemAt(expanded));
        if (!item || item->ExamId() != examId)
          return; // another exam is open now
        if (result < 0) {
          // Closed again, so that the next click asks anew.
          m_pListExam->ExpandItem(expanded, false);
          ShowLoadFailure(m_hWnd, *message);
          return;
        }
        item->ShowCourses(*courses, request);
      });
}

void ContentExam::OnExamClick(TNotifyUI &msg) {
  if (!m_pListExam || !msg.pSender)
    return;
  // The button's tag holds the address of the exam row it belongs to.
  auto *item = reinterpret_cast<CControlUI *>(msg.pSender->GetTag());
  const int index = m_pListExam->GetItemIndex(item);
  const int expanded = m_pListExam->GetExpandedItem();
  // A click on the open exam closes it. Otherwise the open one is closed first, so one exam at
  // most stays open: with row 2 open, a click on row 5 closes 2, then opens and selects 5.
  if (index >= 0 && index == expanded) {
    m_pListExam->ExpandItem(index, false);
    return;
  }
  if (expanded >= 0)
    m_pListExam->ExpandItem(expanded, false);
  if (index >= 0) {
    m_pListExam->ExpandItem(index, true);
    m_pListExam->SelectItem(index);
  }
}

void ContentExam::OnCourseButton(TNotifyUI &msg) {
  if (!m_pListExam || !msg.pSender)
    return;
  const int expanded = m_pListExam->GetExpandedItem();
  if (expanded < 0 || !m_pListExam->GetItemAt(expanded))
    return;
  auto *row = dynamic_cast<CContainerUI *>(msg.pSender->GetParent());
  if (!row)
    return;
  // The ids travel as user data on named cells in the button's own row; a missing cell gives an
  // empty id.
  auto userData = [row](const char *name) {
    CControlUI *cell = row->FindSubControl(name);
    return cell ? std::string(cell->GetUserData()) : std::string();
  };
  // Exam, course and layout, in that order. They are set before the page is requested, so that the
  // next page finds them.
  g_strChosenIds[0] = userData("ExamID");
  g_strChosenIds[1] = userData("CourseID");
  g_strChosenIds[2] = userData("LayoutID");
  RequestPage(msg.pSender->GetName() == "ButtonStatist" ? PAGE_STATIST : PAGE_PATTERN);
}
