// The local-upload page: the list of local scans in our web page, the requests the page
// sends by navigating, the two batch buttons and the jobs they start.
#include <content/contentlocal.h>

#include <content/local/deletescan.h>
#include <content/local/localrequest.h>
#include <content/local/localscans.h>
#include <content/local/localwebfolder.h>
#include <content/local/uploadengine.h>

#include <applogger.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <settings.h>
#include <store/localdatabase.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>

#include <optional>
#include <stdexcept>

using namespace DuiLib;

namespace {

constexpr char kParamsFile[] = "params.txt";
constexpr char kHomePageFile[] = "local.html";
constexpr char kNoSelectionText[] = "请先在表格中选择数据";
constexpr char kBusyText[] = "请先等待之前任务完成";
constexpr char kDeleteQuestion[] =
    "该操作将删除本地所选科目本地答题卡图片与识别结果，是否确定执行删除操作？";
constexpr int kCourseEnded = 50;

// Looks for the mark anywhere in the role text; the answer goes into the scan query along with the
// user id.
bool IsAdministrator() { return g_strUserRoles.find("GLY") != std::string::npos; }

} // namespace

// Clicks on other controls go on to ContentBase's map.
DUI_BEGIN_MESSAGE_MAP(ContentLocal, ContentBase)
DUI_ON_CLICK_CTRNAME("ButtonUploadLocal", ContentLocal::OnUploadClick)
DUI_ON_CLICK_CTRNAME("ButtonDeleteLocal", ContentLocal::OnDeleteClick)
DUI_END_MESSAGE_MAP()

ContentLocal::ContentLocal(WindowTask *pTask, std::string preScanId)
    : ContentBase(631, pTask), m_strPreScanId(std::move(preScanId)), m_webFolder(LocalWebFolder()) {
}

ContentLocal::~ContentLocal() {
  // Set before the waits, because the running job and its upload look at this flag to stop early.
  m_bClosing = true;
  if (m_hJob) {
    // Serves the job's hand-offs while it ends its current scan.
    WaitForSingleObject(m_hJob, INFINITE);
    CloseHandle(m_hJob);
  }
  // Completions still on their way would find the page gone.
  if (m_pTask)
    m_pTask->WaitAll(INFINITE);
  // The page owns the handler, so the browser must let go of it before the members are destroyed.
  if (m_pBrowser)
    m_pBrowser->SetWebBrowserEventHandler(nullptr);
}

BOOL ContentLocal::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM lParam, LRESULT &lResult,
                                        DWORD dwMsgMapID) {
  // FALSE leaves other messages to the rest of the window's handling.
  if (dwMsgMapID != 0 || uMsg != WM_BROWSER_NAVIGATE)
    return FALSE;
  // The text belongs to the browser handler, which sends the message and waits, so the pointer is
  // valid during this call.
  const char *url = reinterpret_cast<const char *>(lParam);
  lResult = OnBrowserRequest(url ? url : "");
  return TRUE;
}

int ContentLocal::CreateContent(CContainerUI *pParent) {
  const int created = ContentBase::CreateContent(pParent);
  if (created < 0)
    return created;
  m_pBrowser = dynamic_cast<CWebBrowserUI *>(FindSubControl(_T("webBrowser_control")));
  // A failed copy is logged and the page goes on with what the folder already holds.
  const std::string copied = PrepareLocalWebFolder(LocalWebSourceFolder(), m_webFolder);
  if (!copied.empty())
    AppLogger::Instance()->Log(kLogError, "local page: %s", copied.c_str());
  const std::filesystem::path home = m_webFolder / kHomePageFile;
  // Gets the same path as the home page set below, because the handler refuses navigation to
  // another file.
  m_pBrowserHandler = std::make_unique<CMyWebBrowserEventHandler>(m_hWnd, home);
  {
    std::lock_guard lock(m_paramsLock);
    m_mapParams["pre_scan_id"] = m_strPreScanId;
  }
  if (m_pBrowser) {
    // Set before the home page, so the first navigation already passes through the handler.
    m_pBrowser->SetWebBrowserEventHandler(m_pBrowserHandler.get());
    m_pBrowser->SetHomePage(("file://" + home.string()).c_str());
  }
  RefreshPage(false, true);
  return created;
}

bool ContentLocal::Activate() {
  ContentBase::Activate();
  // With this off, HoldSelectionForConfirm lets a change of exam through without a question.
  m_bConfirmChange = 0;
  LoadExams(1);
  return true;
}

int ContentLocal::ShutDown() {
  m_bClosing = true; // the job stops after its current page of papers
  // Calls the base directly, since this class's own Deactivate would refuse while a job is
  // running.
  return ContentBase::Deactivate();
}

// A running job keeps the page: the user is told and -1 is returned without touching the base.
int ContentLocal::Deactivate() {
  if (IsBusy()) {
    Inform("正在提交数据", "错误", MB_ICONERROR);
    return -1;
  }
  ContentBase::Deactivate();
  return 0;
}

int ContentLocal::ReloadScans() {
  const std::string examId = m_strExamId;
  // Raised even when no exam is chosen, so a list still loading for the former exam no longer
  // refreshes the browser.
  const unsigned load = ++m_nListLoad;
  if (examId.empty()) {
    ShowList(std::string(), {});
    return 0;
  }
  {
    std::lock_guard lock(m_paramsLock);
    // Worker threads read this copy under the lock instead of the UI thread's m_strExamId.
    m_strListExamId = examId;
  }
  auto data = std::make_shared<std::string>();
  RunAsync(
      0,
      [this, data](int) {
        const int queried = QueryScans(*data);
        // Written before the completion refreshes the browser, so the page finds the new rows in
        // the file.
        if (queried >= 0)
          WriteParams();
        return queried;
      },
      [this, data, load](int, int result) {
        // A later exam's list, or a store that cannot be read: the page stays as it is.
        if (load != m_nListLoad || result < 0)
          return;
        if (m_pBrowser)
          m_pBrowser->Refresh();
      });
  return 0;
}

void ContentLocal::ShowList(const std::string &data, const std::set<std::int64_t> &ids) {
  {
    std::lock_guard lock(m_paramsLock);
    // With the id cleared, a query still running for the former exam no longer matches and leaves
    // the list alone.
    m_strListExamId.clear();
    m_listedIds = ids;
    m_mapParams["data"] = data;
  }
  WriteParams();
  if (m_pBrowser)
    m_pBrowser->Refresh();
}

// Runs on the UI thread when the page is created and on the job's thread when a job ends. The
// parameters are written before the browser loads the page again.
int ContentLocal::RefreshPage(bool bKeepPosition, bool bRequery) {
  std::string examId;
  {
    std::lock_guard lock(m_paramsLock);
    examId = m_strListExamId;
  }
  std::string data;
  if (examId.empty()) {
    std::lock_guard lock(m_paramsLock);
    m_mapParams["data"] = data;
    m_listedIds.clear();
  }
  // The state is written and shown whatever the store gives (the list then stays as it
  // was): a page left at "BUSY" would start no job again.
  const int queried = !examId.empty() && bRequery ? QueryScans(data) : 0;
  WriteParams();
  // The layout keeps the control in place: the page only loads again.
  (void)bKeepPosition;
  if (m_pBrowser)
    m_pBrowser->NavigateHomePage();
  return queried < 0 ? -1 : 0;
}

int ContentLocal::QueryScans(std::string &out) {
  std::string examId;
  {
    std::lock_guard lock(m_paramsLock);
    examId = m_strListExamId;
  }
  // The store is read without the lock, so the UI thread is not held up. The chosen exam may
  // change meanwhile, which is why it is compared again below.
  ScanQuery query = QueryLocalScans(GetLocalDatabasePath(), examId, g_strUserId, IsAdministrator());
  if (query.result < 0)
    return -1;
  // An error beside a usable result is shown, and the rows that did arrive are still listed.
  if (!query.error.empty()) {
    const std::string text = "查询扫描记录失败: " + query.error;
    AppLogger::Instance()->Log(kLogError, "%s", text.c_str());
    Inform(text, "错误", MB_ICONERROR);
  }
  out = BuildScanRows(query.rows);
  // These ids later go to ParseLocalUploadRequest as the scans the page is showing.
  std::set<std::int64_t> ids;
  for (const LocalScanRow &row : query.rows)
    ids.insert(row.scanId);
  // One lock covers the comparison and both updates, so the ids and the rows on show belong
  // together.
  std::lock_guard lock(m_paramsLock);
  // Only the exam still chosen updates what the page shows.
  if (examId == m_strListExamId) {
    m_listedIds = std::move(ids);
    m_mapParams["data"] = out;
  }
  return 0;
}

int ContentLocal::WriteParams() {
  // Held while the file is written, so the UI thread and a job do not write it at the same time or
  // change the map halfway.
  std::lock_guard lock(m_paramsLock);
  if (!WriteLocalUploadParams(m_webFolder / kParamsFile, m_mapParams))
    AppLogger::Instance()->Log(kLogError, "local page: cannot write %s",
                               (m_webFolder / kParamsFile).c_str());
  return 0;
}

std::map<std::string, std::string> ContentLocal::Parameters() const {
  std::lock_guard lock(m_paramsLock);
  return m_mapParams;
}

std::vector<std::int64_t> ContentLocal::SelectedIds() const {
  std::lock_guard lock(m_mtxSelectedIds);
  return m_vecSelectedIds;
}

// Runs while the browser waits in its navigation callback, so message boxes are put off with Later
// and longer work goes to a job.
int ContentLocal::OnBrowserRequest(const std::string &url) {
  m_strRequestUrl = url;
  std::set<std::int64_t> listed;
  {
    std::lock_guard lock(m_paramsLock);
    // Copied, so that parsing the request does not hold the lock.
    listed = m_listedIds;
  }
  LocalUploadRequest request = ParseLocalUploadRequest(url, listed);
  if (!request.invalid.empty()) {
    AppLogger::Instance()->Log(kLogError, "local page: %s (%s)", request.invalid.c_str(),
                               url.c_str());
    // Not from inside the browser's navigation callback.
    Later([this, text = request.invalid] { Inform(text, "提醒", MB_ICONINFORMATION); });
    return 0;
  }
  m_mapRequest = request.query;
  {
    std::lock_guard lock(m_mtxSelectedIds);
    m_vecSelectedIds = request.selectedIds;
  }
  // A request without an action just reports the page's selection, which the two batch buttons use
  // later.
  if (!request.action)
    return 0;
  // Relies on the parser giving at least one id with an action, as front() needs an element.
  const std::int64_t scanId = request.selectedIds.front();
  const std::string action = *request.action;
  if (action == "delete") {
    // The question waits until the callback has returned. The id is captured by value, because the
    // selection may have changed by then.
    Later([this, scanId] {
      if (Inform(kDeleteQuestion, "提示", MB_OKCANCEL) == IDOK)
        StartJob([this, scanId] { RunPageAction(scanId, "delete"); });
    });
    return 0;
  }
  // A request while a job runs is dropped.
  StartJob([this, scanId, action] { RunPageAction(scanId, action); });
  return 0;
}

// Gives 0 when the upload may go on, -1 when the check failed and -2 when courses have ended. The
// message is filled for both negative results.
int ContentLocal::CheckScansForUpload(const std::vector<std::int64_t> &ids, std::string &message) {
  Json::Value rows;
  try {
    std::string marks;
    std::vector<SqlValue> params;
    for (std::int64_t id : ids) {
      // Three ids give "?, ?, ?", with their values bound in the same order. The list must not be
      // empty; SelectionForJob sees to that.
      marks += marks.empty() ? "?" : ", ?";
      params.emplace_back(id);
    }
    LocalDatabase db(GetLocalDatabasePath());
    rows = db.QueryJson(
        "SELECT exam_id, course_id, course_name, iCategory FROM scans WHERE id IN (" + marks + ")",
        params);
  } catch (const std::exception &error) {
    message = std::string(kScanNotFoundText) + ": " + error.what();
    AppLogger::Instance()->Log(kLogError, "%s", message.c_str());
    return -1;
  }
  std::vector<std::string> ended;
  for (const Json::Value &row : rows) {
    const std::string courseId = row["course_id"].asString();
    int category = 0;
    // A category that is empty or not a number leaves 0.
    try {
      category = std::stoi(row["iCategory"].asString());
    } catch (const std::exception &) {
    }
    int status = 0;
    if (g_NetwkServer->ListTemplateEditCourses(message, row["exam_id"].asString(),
                                               GetColonPart(courseId, category), status) < 0) {
      AppLogger::Instance()->Log(kLogError, "course check: %s", message.c_str());
      // One failed call ends the check, and its message makes the result -1 below.
      break;
    }
    if (status == kCourseEnded)
      ended.push_back(row["course_name"].asString());
  }
  if (!message.empty())
    return -1;
  if (!ended.empty()) {
    // Two ended courses read "数学、英语", followed by the common ending.
    for (std::size_t i = 0; i < ended.size(); ++i)
      message += (i == 0 ? "" : "、") + ended[i];
    message += kMarkingEndedText;
    return -2;
  }
  return 0;
}

// No value means that the user has already been told why, so callers simply return.
std::optional<std::vector<std::int64_t>> ContentLocal::SelectionForJob() {
  std::vector<std::int64_t> ids = SelectedIds();
  if (ids.empty()) {
    Inform(kNoSelectionText, "提醒", MB_ICONINFORMATION);
    return std::nullopt;
  }
  // An early answer for the user; StartJob decides for good, since a job can begin between this
  // test and that call.
  if (IsBusy()) {
    Inform(kBusyText, "提醒", MB_ICONINFORMATION);
    return std::nullopt;
  }
  return ids;
}

void ContentLocal::OnUploadClick(TNotifyUI &) {
  std::optional<std::vector<std::int64_t>> selection = SelectionForJob();
  if (!selection)
    return;
  // The ids are fixed here, so the upload takes the scans that were checked even if the selection
  // changes meanwhile.
  const std::vector<std::int64_t> ids = std::move(*selection);
  ShowLoading(0, "正在检查科目状态");
  auto message = std::make_shared<std::string>();
  const int posted = RunAsync(
      0, [this, ids, message](int) { return CheckScansForUpload(ids, *message); },
      [this, ids, message](int, int result) {
        ShowLoading(-1, nullptr);
        if (result < 0) {
          Inform(*message, "提醒", MB_ICONINFORMATION);
          return;
        }
        // A page request may have started a job during the check, in which case this one is turned
        // down.
        if (!StartJob([this, ids] { UploadSelected(ids); }))
          Inform(kBusyText, "提醒", MB_ICONINFORMATION);
      });
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

void ContentLocal::OnDeleteClick(TNotifyUI &) {
  std::optional<std::vector<std::int64_t>> selection = SelectionForJob();
  if (!selection)
    return;
  const std::vector<std::int64_t> ids = std::move(*selection);
  if (Inform(kDeleteQuestion, "提示", MB_OKCANCEL) != IDOK)
    return;
  if (!StartJob([this, ids] { DeleteSelected(ids); }))
    Inform(kBusyText, "提醒", MB_ICONINFORMATION);
}

bool ContentLocal::StartJob(std::function<void()> job) {
  // The exchange succeeds only from kWorkDone, so of two callers one gets the job and the other
  // false.
  int expected = kWorkDone;
  if (m_bClosing || !m_nWorkState.compare_exchange_strong(expected, kWorkBusy))
    return false;
  // The previous job has released the work state; it may still be reporting.
  if (m_hJob) {
    // The former thread is waited for before its handle is replaced, so two job threads never
    // overlap.
    WaitForSingleObject(m_hJob, INFINITE);
    CloseHandle(m_hJob);
    m_hJob = nullptr;
  }
  m_hJob = CreateThread([job = std::move(job)]() -> DWORD {
    job();
    return 0;
  });
  if (!m_hJob) {
    // No job will run and reach EndJob, so the state is released here; otherwise later jobs would
    // be refused.
    m_nWorkState = kWorkDone;
    return false;
  }
  return true;
}

// Changes the map alone. The SetWorkId call that follows in the jobs writes it to the file
// together with the scan's id.
void ContentLocal::BeginJobParams(const std::string &action) {
  std::lock_guard lock(m_paramsLock);
  m_mapParams["work_state"] = "BUSY";
  m_mapParams["action"] = action;
}

void ContentLocal::SetWorkId(std::int64_t scanId) {
  {
    std::lock_guard lock(m_paramsLock);
    m_mapParams["work_id"] = std::to_string(scanId);
  }
  WriteParams();
}

void ContentLocal::EndJob() {
  // Released before the page loads again, so a request from the fresh page can start the next job.
  m_nWorkState = kWorkDone;
  {
    std::lock_guard lock(m_paramsLock);
    for (const char *key : {"work_state", "action", "work_id"})
      m_mapParams.erase(key);
  }
  // While closing, the file still loses its busy state but the browser is left alone.
  if (m_bClosing) {
    WriteParams();
    return;
  }
  // Asks the store again, because the job may have changed or removed the scans listed.
  RefreshPage(true, true);
}

// Body of a job for one scan, run on the job's thread. An upload's exception is kept as text, so
// EndJob still runs and the report comes after it.
void ContentLocal::RunPageAction(std::int64_t scanId, const std::string &action) {
  BeginJobParams(action);
  SetWorkId(scanId);
  UploadFailures failures(Json::objectValue);
  int deleted = 0;
  std::string error;
  try {
    if (action == "delete")
      deleted = DeleteScan(scanId);
    else
      UploadScan(scanId, failures, action == "reupload");
  } catch (const std::exception &thrown) {
    error = thrown.what();
  }
  EndJob();
  if (m_bClosing)
    return;
  if (action != "delete")
    ReportUpload(error, failures, true);
  else if (deleted >= 0)
    Inform("删除已完成", "提醒", MB_ICONINFORMATION);
}

void ContentLocal::UploadSelected(const std::vector<std::int64_t> &ids) {
  BeginJobParams("upload");
  // Shared by all the scans, so the user gets one report and one file of failures at the end.
  UploadFailures failures(Json::objectValue);
  std::string error;
  for (std::int64_t id : ids) {
    if (m_bClosing)
      break;
    SetWorkId(id);
    try {
      UploadScan(id, failures, false);
    } catch (const std::exception &thrown) {
      // An exception ends the whole batch; failures recorded for single students do not.
      error = thrown.what();
      break;
    }
  }
  EndJob();
  if (m_bClosing)
    return;
  ReportUpload(error, failures, false);
}

void ContentLocal::DeleteSelected(const std::vector<std::int64_t> &ids) {
  BeginJobParams("delete");
  int lowest = 0;
  for (std::int64_t id : ids) {
    if (m_bClosing)
      break;
    SetWorkId(id);
    // Deleting goes on after a failure, but the lowest result is kept: 0, -1, 0 gives -1 and the
    // notice of completion is left out.
    lowest = std::min(lowest, DeleteScan(id));
  }
  EndJob();
  if (!m_bClosing && lowest >= 0)
    Inform("删除已完成", "提醒", MB_ICONINFORMATION);
}

// Reports one outcome, in this order: an error that ended the upload, no failures, a single ended
// course, then the exported list of failed students.
void ContentLocal::ReportUpload(const std::string &error, UploadFailures &failures,
                                bool singleEndedCourse) {
  if (!error.empty()) {
    Inform(FormatText("上传过程中发生错误：%s\n请稍后再次进行上传", error.c_str()), "提醒",
           MB_ICONINFORMATION);
    return;
  }
  if (failures.empty()) {
    Inform("上传已完成", "提醒", MB_ICONINFORMATION);
    return;
  }
  // Used for a single scan's upload: when its one failure is an ended course, the notice names the
  // key and no file is written.
  if (singleEndedCourse && failures.size() == 1) {
    const std::string key = failures.getMemberNames().front();
    if (failures[key].asString() == kMarkingEndedText) {
      Inform(key + kMarkingEndedText, "提醒", MB_ICONINFORMATION);
      return;
    }
  }
  std::string unwritten;
  const std::string path = ExportFailedStudents(failures, &unwritten);
  if (!unwritten.empty())
    Inform("上传已完成，上传失败学生名单无法写入：" + unwritten, "提醒", MB_ICONINFORMATION);
  else
    Inform("上传已完成，上传失败学生名单已导出到文件：\n" + path, "提醒", MB_ICONINFORMATION);
}

int ContentLocal::UploadScan(std::int64_t scanId, UploadFailures &failures, bool reupload) {
  // The leading :: picks the free function; without it the method would be looked up instead. The
  // flag's address lets the upload notice closing while it works.
  return ::UploadScan(GetLocalDatabasePath(), scanId, failures, reupload, &m_bClosing);
}

int ContentLocal::DeleteScan(std::int64_t scanId) {
  const DeletedScan deleted = ::DeleteScan(GetLocalDatabasePath(), scanId, DataRootFolder());
  // The failure is shown here, so callers look at the result just to leave out their notice of
  // completion.
  if (deleted.result < 0 && !m_bClosing)
    Inform(deleted.error, "错误", MB_ICONERROR);
  return deleted.result;
}

std::string ContentLocal::ExportFailedStudents(UploadFailures &failures, std::string *error) {
  const ExportedFailures exported =
      ::ExportFailedStudents(failures, FailedStudentsCsvPath(g_strUserName));
  if (error)
    *error = exported.error;
  return exported.path;
}

// The work step does nothing; the point is the completion, which runs on the UI thread after the
// current callback has returned.
void ContentLocal::Later(std::function<void()> work) {
  RunAsync(
      0, [](int) { return 0; }, [work = std::move(work)](int, int) { work(); });
}

// Called from job threads as well as the UI thread, and returns the button pressed.
int ContentLocal::Inform(const std::string &text, const char *caption, UINT type) {
  return MessageBox(m_hWnd, text.c_str(), caption, type);
}
