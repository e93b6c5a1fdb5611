// The batch-recognition page's life: its controls, activation and leaving, the course
// changes, the source options and starting or stopping a run.
#include <content/controlstate.h>
#include <content/result/contentquantity.h>

#include <applogger.h>
#include <content/combochoice.h>
#include <content/result/dlgchooseschool.h>
#include <content/result/dlgthirdpartystyle.h>
#include <content/result/examnocheck.h>
#include <content/result/paneleditor.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <settings.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <ui/list.h>
#include <ui/popup_menu.h>

#include <win/desktop.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/timer.h>

#include <filesystem>
#include <iterator>

using namespace DuiLib;

namespace fs = std::filesystem;

namespace {

// Marking of the course has ended: no papers may be added.
constexpr int kCourseMarkingEnded = 50;

// The role counts when "GLY" stands anywhere in the roles string, so it may be one role among
// several.
bool IsAdministrator() { return g_strUserRoles.find("GLY") != std::string::npos; }

// The list's width while a paper is in the editor, and its first columns' widths then (序号,
// 准考证号, 姓名, 状态): they fit beside the vertical scroll bar; the others lie past the edge.
constexpr int kListWidthBesideEditor = 240;
// Indexed by header position. The four add up to 32 + 80 + 52 + 62 = 226, which leaves 14 of the
// list's 240 for the scroll bar.
constexpr int kColumnsBesideEditor[] = {32, 80, 52, 62};

} // namespace

// Its own map only: none of the paper-scan page's handlers sees this page's events.
DUI_BEGIN_MESSAGE_MAP(ContentQuantity, CNotifyPump)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboRoom", ContentQuantity::OnRoomSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ListResult", ContentQuantity::OnListSelect)
DUI_ON_MSGTYPE(DUI_MSGTYPE_LINK, ContentQuantity::OnLink)
DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, ContentQuantity::OnSourceOptionChanged)
DUI_ON_CLICK_CTRNAME("ButtonScan", ContentQuantity::OnScanButton)
DUI_ON_CLICK_CTRNAME("ButtonUpload", ContentQuantity::OnSaveButton)
DUI_ON_CLICK_CTRNAME("ButtonSaveException", ContentQuantity::OnExportButton)
DUI_END_MESSAGE_MAP()

ContentQuantity::ContentQuantity(WindowTask *pTask) : ContentPattern(pTask) { m_nXmlId = 612; }

// The error mark and the stop event come before the joins, because JoinOwnThreads waits without a
// time-out. The papers are freed only once the threads that could still file one have been waited
// for, and the import event goes last because WorkerThread waits on it.
ContentQuantity::~ContentQuantity() {
  m_nFirstError = -1;
  if (m_heStop)
    SetEvent(m_heStop);
  JoinOwnThreads();
  if (!m_vecThreads.empty())
    StopWorkers();
  FreeFiledPapers();
  if (m_hImportEvent)
    CloseHandle(m_hImportEvent);
}

// The base builds the controls first, since the lookups here search what it created. Its result is
// handed on unchanged, and a control the skin lacks is passed over.
int ContentQuantity::CreateContent(CContainerUI *pParent) {
  const int created = ContentPattern::CreateContent(pParent);
  if (CControlUI *back = FindSubControl("ButtonReturn"))
    back->SetVisible(false);
  if (m_pListResult)
    m_pListResult->SetSelectedItemBkColor(0xFFC1E3FF);
  m_pButtonSaveException = dynamic_cast<CButtonUI *>(FindSubControl("ButtonSaveException"));
  return created;
}

bool ContentQuantity::Activate() {
  ActivateBase();
  // Manual reset and initially unset: WorkerThread clears it itself once ImportFolders has
  // returned. It must exist before the worker below is created, because the worker waits on it at
  // once.
  if (!m_hImportEvent)
    m_hImportEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // The handle goes into m_vecThreads, the list the destructor looks at before it calls
  // StopWorkers.
  if (HANDLE worker = CreateThread([this] { return WorkerThread(); }))
    m_vecThreads.push_back(worker);
  if (auto *local = dynamic_cast<COptionUI *>(FindSubControl("CheckLocal")))
    local->Selected(true);
  return true;
}

// A negative result means the page is not left. Papers in rooms and among the exceptions count
// alike: three filed in rooms and two exceptions make five, and the operator is asked. The lock
// ends before the question, so no thread waits for the data while the box is open.
int ContentQuantity::Deactivate() {
  std::size_t papers = 0;
  {
    const DataLock lock(m_hmData);
    for (const auto &[room, nodes] : m_mapRoomNodes)
      papers += nodes.size();
    papers += m_lsExceptNodes.size();
  }
  if (papers > 0 && ::MessageBox(m_hWnd, "还有数据未保存，是否清除数据", "提示", MB_YESNO) != IDYES)
    return -1;
  // Tested after the question, so even an operator who agrees to lose the papers cannot leave
  // while a save is running.
  if (m_bSaving) {
    ::MessageBox(m_hWnd, "正在提交数据", "错误", MB_ICONERROR);
    return -1;
  }
  // When the base refuses, the papers and the import event stay as they are and the page can go on
  // working.
  if (const int left = DeactivateBase(); left < 0)
    return left;
  // The workers are gone: no paper is filed or put any more.
  JoinOwnThreads();
  FreeFiledPapers();
  // Set to null as well as closed, because Activate makes a new event only when it finds none.
  if (m_hImportEvent) {
    CloseHandle(m_hImportEvent);
    m_hImportEvent = nullptr;
  }
  return 0;
}

// The page's own threads are told to stop and waited for before the base shuts down, since their
// work reaches into the page.
int ContentQuantity::ShutDown() {
  m_nFirstError = -1;
  if (m_heStop)
    SetEvent(m_heStop);
  JoinOwnThreads();
  return ContentPattern::ShutDown();
}

// This gives no stop signal itself: for a thread still running, the caller must first have set
// m_nFirstError or the stop event, or the wait does not end. The loop runs over the addresses of
// the members so that each handle is nulled in place, and a second call finds nothing to wait for.
void ContentQuantity::JoinOwnThreads() {
  for (HANDLE *thread : {&m_hOnlineThread, &m_hExportThread}) {
    if (!*thread)
      continue;
    WaitForSingleObject(*thread, INFINITE);
    CloseHandle(*thread);
    *thread = nullptr;
  }
}

// Each room's map is looked into, because a room keeps its entry in m_mapRoomNodes after
// UnfilePaper has taken out its last paper.
bool ContentQuantity::HoldsUnsavedBatch() {
  const DataLock lock(m_hmData);
  if (!m_lsExceptNodes.empty())
    return true;
  for (const auto &[room, nodes] : m_mapRoomNodes)
    if (!nodes.empty())
      return true;
  return false;
}

// Empties the page of everything that belonged to the previous course. The list rows carry paper
// pointers in their tags, so from the freeing until RemoveAll nothing may read a paper through a
// row.
void ContentQuantity::OnCourseListLoaded() {
  {
    const DataLock lock(m_hmData);
    FreeFiledPapers();
  }
  // The papers are gone: so are the sheets on their way, and the counters read nought.
  Reset(false, 0);
  for (CControlUI *control :
       {static_cast<CControlUI *>(m_pButtonScan), static_cast<CControlUI *>(m_pButtonCheckTemplate),
        static_cast<CControlUI *>(m_pButtonUpload)})
    EnableControl(control, false);
  if (m_pComboRoom)
    m_pComboRoom->RemoveAll();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  // The row has just been removed with the list, and CommitEditor would otherwise reach it through
  // this pointer.
  m_pEditRow = nullptr;
  if (m_pEditor)
    m_pEditor->Reset();
  ShowEditor(false);
}

// The page is first emptied as for a new course list, then reset with true and the art category,
// where OnCourseListLoaded passes false and 0.
void ContentQuantity::OnCourseSelected(int nArtCategory) {
  OnCourseListLoaded();
  UpdateDoneAndTotal();
  for (CControlUI *control :
       {static_cast<CControlUI *>(m_pButtonScan), static_cast<CControlUI *>(m_pButtonCheckTemplate),
        static_cast<CControlUI *>(m_pButtonUpload)})
    EnableControl(control, false);
  Reset(true, nArtCategory);
}

// The papers go without a question here, and the room entries are rebuilt before the base handles
// the template.
int ContentQuantity::OnTemplateLoaded(UINT uPageFlags) {
  ResetPapers(false);
  return ContentPattern::OnTemplateLoaded(uPageFlags);
}

void ContentQuantity::Notify(TNotifyUI &msg) { NotifyPump(msg); }

BOOL ContentQuantity::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           LRESULT &lResult, DWORD dwMsgMapID) {
  // Only the main message map is served; any other map number is left unhandled.
  if (dwMsgMapID != 0)
    return FALSE;
  switch (uMsg) {
  case WM_RBUTTONUP:
    OnRightClick(lParam);
    lResult = 0;
    return TRUE;
  case WM_COMMAND:
    // The low word of wParam is the command number. Both commands come from the menu that
    // OnRightClick opens, and other commands fall through to ContentResult.
    if ((wParam & 0xFFFF) == kDeleteCommand) {
      DeleteSelectedPaper();
      lResult = 0;
      return TRUE;
    }
    if ((wParam & 0xFFFF) == kClearCommand) {
      ConfirmClearAll();
      lResult = 0;
      return TRUE;
    }
    break;
  case WM_BATCH_RUN_ENDED:
    lResult = OnRunEnded(wParam, lParam);
    return TRUE;
  default:
    break;
  }
  // The paper-scan page's own messages (scan, keys, automatic submit) are not this page's.
  return ContentResult::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void ContentQuantity::OnScanButton(TNotifyUI &) { StartRecognition(); }
void ContentQuantity::OnSaveButton(TNotifyUI &) { SaveRoom(); }
void ContentQuantity::OnExportButton(TNotifyUI &) { ExportExceptions(); }

// Without a chosen exam the button is off whatever the source. The local source turns it on; the
// online source only leaves it as it is or turns it off, so after a refusal choosing local brings
// it back.
void ContentQuantity::OnSourceOptionChanged(TNotifyUI &) {
  if (!m_pButtonScan)
    return;
  const int chosen = m_pComboExam ? m_pComboExam->GetCurSel() : -1;
  if (chosen < 0) {
    m_pButtonScan->SetEnabled(false);
    return;
  }
  if (IsSelected(FindSubControl("CheckLocal")))
    m_pButtonScan->SetEnabled(true);
  if (!m_pButtonScan->IsEnabled() || !IsSelected(FindSubControl("CheckOnline")))
    return;
  // Online needs the administrator role and, for an exam marked isLevel4, an orgId equal to the
  // user's own area. With area "A1", such an exam of "B2" is refused, while one without the mark
  // passes.
  bool refused = !IsAdministrator();
  if (!refused && chosen < static_cast<int>(m_vecExams.size())) {
    const _EXAM_ITEM &exam = m_vecExams[static_cast<std::size_t>(chosen)];
    refused = exam.isLevel4 && g_strAreaId != exam.orgId;
  }
  if (refused)
    m_pButtonScan->SetEnabled(false);
}

// Tag 1 is what makes the next click on the same button a stop in StartRecognition.
void ContentQuantity::ShowRunStarted() {
  if (m_pButtonScan) {
    m_pButtonScan->SetText("停止扫描");
    m_pButtonScan->SetTag(1);
  }
  EnableControl(m_pButtonUpload, false);
  EnableControl(FindSubControl("ButtonModify"), false);
}

// Enabling the scan button matters after a stop, because StartRecognition switched it off when the
// stop was asked for.
void ContentQuantity::ResetRunButtons() {
  if (m_pButtonScan) {
    m_pButtonScan->SetText("开始扫描");
    m_pButtonScan->SetEnabled(true);
    m_pButtonScan->SetTag(0);
  }
  EnableControl(m_pButtonUpload, true);
}

// Runs on the UI thread for every message a run posts. All kinds except kOnlineStarted end in the
// button reset, after any message box has been closed.
LRESULT ContentQuantity::OnRunEnded(WPARAM wParam, LPARAM lParam) {
  const auto kind = static_cast<RunEnd>(wParam);
  if (kind == RunEnd::kNothingFound)
    ::MessageBox(m_hWnd, "没有找到有效图片", "提示", MB_OK);
  if (kind == RunEnd::kOnlineFailed) {
    // A negative count means the number of missing papers is unknown, so a general text is used.
    // With 3 unlisted papers and lParam 2, the box names 3 papers not obtained, then 2 failed
    // downloads, then that the run is incomplete.
    const int unlisted = m_nUnlistedPapers;
    std::string text = unlisted < 0 ? std::string("获取试卷列表失败")
                                    : std::to_string(unlisted) + "份试卷未能获取";
    if (lParam > 0)
      text += "，" + std::to_string(lParam) + "份试卷图片下载失败";
    text += "，本次识别未完成";
    ::MessageBox(m_hWnd, text.c_str(), "错误", MB_ICONERROR);
  }
  if (kind == RunEnd::kOnlineEnded && lParam > 0) {
    const std::string text = std::to_string(lParam) + "份试卷图片下载失败，已跳过";
    ::MessageBox(m_hWnd, text.c_str(), "提示", MB_OK);
  }
  // The one kind that is no end: the buttons change to their running state, and the early return
  // keeps the reset below from undoing it.
  if (kind == RunEnd::kOnlineStarted) {
    ShowRunStarted();
    return 0;
  }
  ResetRunButtons();
  return 0;
}

// One button starts and stops. A non-zero tag means a run is going: the error mark is set, which
// the import's keepGoing reads as the order to stop, and both buttons stay off until OnRunEnded
// resets them.
void ContentQuantity::StartRecognition() {
  if (m_pButtonScan && m_pButtonScan->GetTag() != 0) {
    EnableControl(m_pButtonScan, false);
    EnableControl(m_pButtonUpload, false);
    m_nFirstError = -1;
    return;
  }
  if (ResetPapers(true) < 0)
    return;
  // Clears the mark a stop may have left; with it still negative, keepGoing would end the new
  // import at once.
  m_nFirstError = 0;

  if (IsSelected(FindSubControl("CheckLocal"))) {
    const std::int64_t mode = ChosenItem(m_pComboCourse) ? ChosenItem(m_pComboCourse)->GetTag() : 0;
    const std::string courseId = GetColonPart(m_strCourseId, static_cast<int>(mode));
    int status = 0;
    std::string message;
    int listed = 0;
    {
      // The platform is asked on the pool; the UI thread keeps serving behind the overlay.
      const CheckOverlay overlay(this);
      // The two results are captured by reference, which holds because the call comes back only
      // with the work's result. The ids are copied.
      listed = RunServingMessages([&message, &status, courseId, examId = m_strExamId] {
        return g_NetwkServer->ListTemplateEditCourses(message, examId, courseId, status);
      });
    }
    m_strMessage = message;
    if (listed < 0) {
      AppLogger::Instance()->Log(kLogError, "contentquantity %s", m_strMessage.c_str());
      ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
      return;
    }
    if (status == kCourseMarkingEnded) {
      ::MessageBox(m_hWnd, "已结束阅卷，请继续阅卷后再扫描试卷！", "错误", MB_ICONERROR);
      return;
    }
    // Preset to 1, so the run goes on only when the dialog writes another value. The school dialog
    // below follows the same rule.
    int cancelled = 1;
    m_nNameStyle = 1;
    (new DlgThirdPartyStyle)->DoModal(this, &m_nNameStyle, &cancelled);
    if (cancelled == 1)
      return;
    ChooseFolderRequest request;
    request.owner = m_hWnd;
    request.title = "请选择目录";
    const std::optional<std::string> folder = ShowChooseFolderDialog(request);
    if (!folder || folder->empty())
      return;
    StartImport(*folder, m_nNameStyle);
    return;
  }

  if (IsSelected(FindSubControl("CheckOnline"))) {
    const int chosen = m_pComboExam ? m_pComboExam->GetCurSel() : -1;
    // The choice is used as an index into m_vecExams, so a position outside it ends the start
    // quietly.
    if (chosen < 0 || chosen >= static_cast<int>(m_vecExams.size()))
      return;
    const _EXAM_ITEM &exam = m_vecExams[static_cast<std::size_t>(chosen)];
    std::string schoolId;
    if (exam.schoolCount > 1) {
      int cancelled = 1;
      (new DlgChooseSchool)->DoModal(this, m_strExamId, &schoolId, &cancelled);
      if (cancelled == 1)
        return;
    } else {
      // With no more than one school there is nothing to ask: an isLevel2 exam runs for its own
      // orgId, any other for the user's area.
      schoolId = exam.isLevel2 ? exam.orgId : g_strAreaId;
    }
    std::string cache;
    if (PrepareCloudCache(cache) < 0) {
      ::MessageBox(m_hWnd, "创建云端图片缓存目录失败", "错误", MB_ICONERROR);
      return;
    }
    const std::string courseId = GetColonPart(m_strCourseId, 1);
    JoinOwnThreads(); // an ended run's thread
    // Both counts are cleared before the thread exists, so nothing the new run counts can be
    // wiped.
    m_nFailedDownloads = 0;
    m_nUnlistedPapers = 0;
    // The strings are copied because the thread outlives this call. The buttons do not change here
    // but when kOnlineStarted arrives.
    m_hOnlineThread = CreateThread([this, cache, courseId, schoolId] {
      PageOnlinePapers(cache, courseId, schoolId);
      return DWORD{0};
    });
    return;
  }
  // Reached only when neither the local nor the online source is selected.
  StartScan();
}

// Folder and style are stored before the event is set, because the worker reads them as soon as it
// wakes. The state is 1 from here on, so OnListSelect already keeps ButtonModify off.
void ContentQuantity::StartImport(const std::string &folder, int nStyle) {
  m_strSourceFolder = folder;
  m_nNameStyle = nStyle;
  ShowRunStarted();
  m_nImportState = 1;
  SetEvent(m_hImportEvent);
}

// A folder that already exists is no error, and failures come back as -1 rather than as
// exceptions. The path handed out ends in a slash, so a file name can be appended directly.
int ContentQuantity::PrepareCloudCache(std::string &folder) {
  const fs::path cache = fs::path(DataRootFolder()) / "onlineCacheVP";
  std::error_code error;
  fs::create_directories(cache, error);
  if (error || !fs::is_directory(cache, error))
    return -1;
  folder = cache.string() + "/";
  return 0;
}

void ContentQuantity::ShowEditor(bool bShow) {
  const bool shown = bShow && m_pEditor;
  if (CControlUI *container = FindSubControl("PanelEditor"))
    container->SetVisible(shown);
  // Beside the editor the list narrows, so that the page view keeps the room its tool bar
  // needs at the main window's size, and its columns narrow with it.
  if (!m_pListResult)
    return;
  // A fixed width of 0 gives the list's width back to the layout.
  m_pListResult->SetFixedWidth(shown ? kListWidthBesideEditor : 0);
  CListHeaderUI *header = m_pListResult->GetHeader();
  if (!header)
    return;
  // Taken once, on the first call and before any column is changed, so these are the skin's widths
  // and not the narrowed ones.
  if (m_vecWideColumns.empty())
    for (int i = 0; i < header->GetCount(); ++i)
      m_vecWideColumns.push_back(header->GetItemAt(i)->GetFixedWidth());
  // Stops at the shortest of the header, the narrow widths and the stored widths. With eight
  // columns only the first four change; the rest keep their width.
  for (int i = 0; i < header->GetCount() && i < static_cast<int>(std::size(kColumnsBesideEditor)) &&
                  i < static_cast<int>(m_vecWideColumns.size());
       ++i)
    header->GetItemAt(i)->SetFixedWidth(shown ? kColumnsBesideEditor[i] : m_vecWideColumns[i]);
}
