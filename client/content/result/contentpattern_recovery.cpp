// Recovery of unsaved scans: a batch the program lost before it was saved is still in the
// temp cache at the next start. The page offers its folder, and on the operator's word its
// recovery thread chooses the cache's exam and course, loads their examinees and template
// and feeds the cached sheets through recognition again. Controls change only on the UI
// thread; the thread's platform and file work never blocks it.
#include <content/controlstate.h>
#include <content/result/contentpattern.h>

#include <applogger.h>
#include <content/result/dlgrecoverinfo.h>
#include <content/result/examnocheck.h>
#include <content/result/pagefiles.h>
#include <content/result/savedsheets.h>
#include <content/result/tempcachefiles.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <win/file_ops.h>
#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>

#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

constexpr char kFrontSuffix[] = "_1.png";
constexpr char kBackSuffix[] = "_2.png";

// A cache folder's name "<name>[<id>]": the name and the id, or nothing.
std::optional<std::pair<std::string, std::string>> ParseKeyedName(const std::string &folder) {
  const std::size_t open = folder.find('[');
  if (open == std::string::npos || open == 0 || folder.size() < open + 3 || folder.back() != ']')
    return std::nullopt;
  return std::pair{folder.substr(0, open), folder.substr(open + 1, folder.size() - open - 2)};
}

// Visible sub-folders (no links), in name order so that the same cache offers the same one.
std::vector<fs::path> SubFolders(const fs::path &folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (!name.empty() && name[0] != '.' && entry.is_directory(ignored) &&
        !entry.is_symlink(ignored))
      found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool EndsWith(const std::string &text, const char *suffix) {
  const std::size_t length = std::char_traits<char>::length(suffix);
  return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsRegularFile(const fs::path &path) {
  std::error_code ignored;
  return fs::is_regular_file(fs::symlink_status(path, ignored));
}

// The folder's cached sheets (front, back) in the order they were written. Only regular
// files whose whole name ends in "_1.png" count, so the temporary name of a half-written
// file is never taken; a front without its back is left out.
std::vector<std::pair<std::string, std::string>> CachedSheets(const fs::path &folder) {
  std::vector<std::pair<fs::file_time_type, fs::path>> fronts;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || !EndsWith(name, kFrontSuffix) ||
        !IsRegularFile(entry.path()))
      continue;
    std::error_code ignored;
    fronts.emplace_back(fs::last_write_time(entry.path(), ignored), entry.path());
  }
  std::sort(fronts.begin(), fronts.end());
  std::vector<std::pair<std::string, std::string>> sheets;
  for (const auto &[written, front] : fronts) {
    std::string back = front.string();
    back.replace(back.size() - std::char_traits<char>::length(kBackSuffix), std::string::npos,
                 kBackSuffix);
    if (IsRegularFile(back))
      sheets.emplace_back(front.string(), back);
    else
      AppLogger::Instance()->Log(kLogInfo, "cached front without its back skipped: %s",
                                 front.string().c_str());
  }
  return sheets;
}

bool IsListedExam(const std::vector<_EXAM_ITEM> &exams, const std::string &id) {
  return std::any_of(exams.begin(), exams.end(),
                     [&id](const _EXAM_ITEM &exam) { return exam.id == id; });
}

} // namespace

int ContentPattern::RecoverTempCache() {
  if (m_hRecoverThread || m_bRecoverAsking)
    return 0;
  const std::optional<std::string> root = TempCacheRoot();
  if (!root)
    return -static_cast<int>(ERROR_PATH_NOT_FOUND);
  // Only an exam of this operator's list can be chosen again; other folders stay untouched.
  std::optional<std::pair<std::string, std::string>> exam, course;
  fs::path folder;
  for (const fs::path &examFolder : SubFolders(*root)) {
    exam = ParseKeyedName(examFolder.filename().string());
    if (!exam || !IsListedExam(m_vecExams, exam->second))
      continue;
    for (const fs::path &courseFolder : SubFolders(examFolder)) {
      course = ParseKeyedName(courseFolder.filename().string());
      if (course && !CachedSheets(courseFolder).empty()) {
        folder = courseFolder;
        break;
      }
    }
    if (!folder.empty())
      break;
  }
  if (folder.empty())
    return -1;
  m_strRecoverExamId = exam->second;
  m_strRecoverCourseId = course->second;
  m_strRecoverFolder = folder.string();
  m_bRecoverStarted = false;

  // What an unfinished save put on the platform is known before the operator may start anew:
  // a number held with that save's pages may hold an earlier paper's result.
  m_bRecoverAsking = true;
  ShowLoading(0, "正在核对上次的保存");
  SavedSheetsCheck check;
  RunServingMessages([&] {
    check = CheckSavedSheets(m_strRecoverFolder, GetLocalDatabasePath());
    return 0;
  });
  ShowLoading(-1, nullptr);
  m_bRecoverAsking = false;
  {
    const std::lock_guard lock(m_recoverCheckLock);
    m_recoverCheck = check;
    m_strRecoverChecked = m_strRecoverFolder;
  }

  int answer = 1;
  auto *dialog = new DlgRecoverInfo;
  dialog->SetNotice(SavedSheetsNotice(check));
  dialog->DoModal(this, 5005, exam->first, course->first, &answer);
  if (answer == 0) {
    // A new scan: only this course's cache goes, with its exam's folder once that is empty.
    DeleteDataFolder(m_strRecoverFolder, true);
    std::error_code ignored;
    fs::remove(folder.parent_path(), ignored);
    AppLogger::Instance()->Log(kLogInfo, "temp cache discarded: %s", m_strRecoverFolder.c_str());
  }
  return m_bRecoverStarted ? 1 : 0;
}

LRESULT ContentPattern::OnRecoverStart(UINT, WPARAM wParam, LPARAM, BOOL &bHandled) {
  bHandled = TRUE;
  if (m_hRecoverThread || m_strRecoverFolder.empty())
    return 0;
  auto *dialog = reinterpret_cast<HWND>(wParam);
  m_bRecoverStop = false;
  m_bRecoverStarted = true;
  m_hRecoverThread = CreateThread([this, dialog] {
    const int result = RecoverWork(dialog);
    if (result >= 0)
      ::PostMessage(dialog, WM_RECOVER_DONE, static_cast<WPARAM>(result), 0);
    else if (!m_bRecoverStop)
      ::PostMessage(dialog, WM_RECOVER_DONE, 0, static_cast<LPARAM>(-result));
    AppLogger::Instance()->Log(kLogInfo, "recovery ended: %d", result);
    return static_cast<DWORD>(result);
  });
  if (!m_hRecoverThread)
    ::PostMessage(dialog, WM_RECOVER_DONE, 0, static_cast<LPARAM>(-kRecoverStopped));
  return 0;
}

LRESULT ContentPattern::OnRecoverCancel(WPARAM) {
  // The import stops at its next sheet; what was queued stays, and so does the cache.
  m_bRecoverStop = true;
  return 0;
}

void ContentPattern::StopRecovery() {
  if (!m_hRecoverThread)
    return;
  m_bRecoverStop = true;
  // The wait serves the thread's hand-offs, which see the stop and do nothing.
  WaitForSingleObject(m_hRecoverThread, INFINITE);
  CloseHandle(m_hRecoverThread);
  m_hRecoverThread = nullptr;
}

namespace {

// Runs `step` on the UI thread unless the recovery was stopped: false when it did not run.
template <class Step> bool OnUiThread(const std::atomic<bool> &stop, Step &&step) {
  try {
    return InvokeOnUiThread([&] {
      if (stop)
        return false;
      step();
      return true;
    });
  } catch (const std::runtime_error &) {
    return false;
  }
}

} // namespace

int ContentPattern::RecoverWork(HWND) {
  int result = RecoverSelectExam(m_strRecoverExamId);
  if (result >= 0)
    result = RecoverSelectCourse(m_strRecoverCourseId);
  if (result >= 0)
    result = ImportFolderImages(m_strRecoverFolder);
  return result;
}

int ContentPattern::RecoverSelectExam(const std::string &examId) {
  int found = -1;
  if (!OnUiThread(m_bRecoverStop, [&] {
        found = FindItemByUserData(examId, m_pComboExam);
        if (found < 0)
          return;
        m_bSelecting = 1;
        m_pComboExam->SelectItem(found, false);
        m_bSelecting = 0;
        ShowComboPlaceholder(m_pComboExam, false);
        m_pComboExam->SetToolTip(m_pComboExam->GetItemAt(found)->GetText().c_str());
        m_strExamId = examId;
      }))
    return kRecoverStopped;
  if (found < 0)
    return kRecoverNoExam;

  CourseList courses;
  std::string message;
  const int listed = g_NetwkServer->ListCourses(message, examId.c_str(), courses, 3);
  if (listed < 0) {
    AppLogger::Instance()->Log(kLogError, "recovery: courses not listed: %s", message.c_str());
    return listed;
  }
  if (!OnUiThread(m_bRecoverStop, [&] {
        FillCourseItems(courses);
        ShowComboPlaceholder(m_pComboCourse, true);
        OnCourseListLoaded();
      }))
    return kRecoverStopped;
  return 0;
}

int ContentPattern::RecoverSelectCourse(const std::string &courseId) {
  int mode = -1;
  if (!OnUiThread(m_bRecoverStop, [&] {
        if (!m_pComboCourse)
          return;
        // A split course's cache folder carries its first part's id.
        for (int i = 0; i < m_pComboCourse->GetCount(); ++i) {
          CControlUI *item = m_pComboCourse->GetItemAt(i);
          const std::string userData = item->GetUserData();
          const std::string ids = userData.substr(0, userData.find('|'));
          if (ids != courseId && GetColonPart(ids, 1) != courseId)
            continue;
          m_bSelecting = 1;
          m_pComboCourse->SelectItem(i, false);
          m_bSelecting = 0;
          ShowComboPlaceholder(m_pComboCourse, false);
          m_strCourseId = ids;
          const std::size_t bar = userData.find('|');
          m_strTemplateId = bar == std::string::npos ? std::string() : userData.substr(bar + 1);
          mode = static_cast<int>(item->GetTag());
          ClearResults(0, 0);
          return;
        }
      }))
    return kRecoverStopped;
  if (mode < 0)
    return kRecoverNoCourse;

  int loaded = LoadStudents(mode);
  if (loaded >= 0)
    loaded = LoadTemplate(mode);
  // The loads show their steps in the page's overlay; their end takes it away.
  if (!OnUiThread(m_bRecoverStop, [&] { ShowLoading(-1, nullptr); }))
    return kRecoverStopped;
  if (loaded < 0) {
    AppLogger::Instance()->Log(kLogError, "recovery: course not loaded: %d %s", loaded,
                               m_strMessage.c_str());
    return loaded;
  }
  if (!OnUiThread(m_bRecoverStop, [&] {
        OnTemplateLoaded(m_uPageFlags);
        UpdateDoneAndTotal();
        QueryPendingUploads();
      }))
    return kRecoverStopped;
  return 0;
}

int ContentPattern::ImportFolderImages(const std::string &folder) {
  SavedSheetsCheck check;
  {
    const std::lock_guard lock(m_recoverCheckLock);
    if (m_strRecoverChecked == folder)
      check = m_recoverCheck;
    m_strRecoverChecked.clear();
  }
  if (!check.noted)
    check = CheckSavedSheets(folder, GetLocalDatabasePath());
  // A sheet comes back under the number its save was posting it with, the operator's typing
  // included: saved again, its result joins the pages that save may have left on the platform.
  {
    const std::lock_guard lock(m_recoverCheckLock);
    m_mapRecoverNumbers.clear();
    for (const CachedSave &save : ReadCachedSaves(folder))
      if (!save.examNo.empty() && !save.files.empty())
        m_mapRecoverNumbers[fs::path(save.files.front()).filename().string()] = save.examNo;
  }
  DropSavedSheets(folder, check);
  // The batch is saved as its sheets were scanned: into the local store or to the platform.
  // The oldest sheet's save is this batch's; sheets of the other stay for the next recovery.
  std::vector<std::pair<std::string, std::string>> sheets = CachedSheets(folder);
  const bool keepLocal = !sheets.empty() && IsKeptLocalSheet(sheets.front().first);
  std::erase_if(sheets, [keepLocal](const auto &sheet) {
    return IsKeptLocalSheet(sheet.first) != keepLocal;
  });
  if (!OnUiThread(m_bRecoverStop, [&] {
        BeginScanState();
        // The recovered sheets' copies are this batch's cache: saved, cleared or left, it goes.
        m_strTempCacheDir = (fs::path(folder) / "").string();
        m_bScanFirst = keepLocal;
        if (m_pComboScanMode)
          m_pComboScanMode->SelectItem(keepLocal ? 1 : 0);
        EnableControl(m_pComboScanMode, false);
      }))
    return kRecoverStopped;
  if (keepLocal)
    PrepareLocalFolder();
  if (m_nRunning.fetch_add(1) == 0)
    ::PostMessage(m_hWnd, WM_RECOG_RUNNING, 0, 0);
  int result = 0;
  for (const auto &[front, back] : sheets) {
    if (m_bRecoverStop || m_nFirstError < 0)
      break;
    const int pushed = ImportSheet(front, back);
    if (pushed == kRecoverStopped) {
      result = pushed;
      break;
    }
    if (pushed < 0) {
      AppLogger::Instance()->Log(kLogError, "cached sheet not read (%d): %s", pushed,
                                 front.c_str());
      continue;
    }
    ++result;
  }
  if (m_nRunning.fetch_sub(1) == 1)
    ::PostMessage(m_hWnd, WM_RECOG_RUNNING, 0, 0);
  // The controls come back even after a stop; an import that ran through ends the scan state
  // as a finished scan does, a stopped one leaves it as the scan's start left it.
  const bool finished = !m_bRecoverStop && m_nFirstError >= 0 && result >= 0;
  try {
    InvokeOnUiThread([this, finished] {
      EndScan(m_pButtonScan, 0);
      if (finished)
        m_nScanState = 2;
      EndScanControls();
      // Sheets recognised before the end wait for no other event to be submitted.
      if (finished)
        OnAutoSubmit(0, 0);
    });
  } catch (const std::runtime_error &) {
  }
  return result;
}

int ContentPattern::ImportSheet(const std::string &front, const std::string &back) {
  _IMAGE_EVENT event;
  event.intent = 1;
  event.duplex = 1;
  event.iscolor = m_bColorTemplate ? 1 : 0;
  event.iscolorScan = m_bColorScan ? 1 : 0;
  event.keepLocal = m_bScanFirst;
  event.onImages = [this](_IMAGE_EVENT &sheet) { return PushRecogImage(sheet); };
  const std::string paths[2] = {front, back};
  for (int page = 0; page < 2; ++page) {
    const int read = ReadFile(paths[page].c_str(), &event.pageImages[page]);
    if (read < 0) {
      FreePageImages(event);
      return read;
    }
  }
  // Its copies are already in the cache: a paper made of it deletes them when it goes.
  event.cached = true;
  event.cacheFiles = {front, back};
  return PushRecogImage(event);
}
