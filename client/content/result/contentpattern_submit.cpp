// Saving the paper-scan page's batch: the checks before it, the force question, the save on
// the pool (into the local store for a batch kept here, or through the pipeline's save to the
// platform) and its end on the UI thread, with the automatic next scan.
#include <content/controlstate.h>
#include <content/result/contentpattern.h>

#include <applogger.h>
#include <content/result/examnocheck.h>
#include <content/result/pagefiles.h>
#include <content/result/pageupload.h>
#include <content/result/paperrows.h>
#include <content/result/resultdata.h>
#include <content/result/resultjson.h>
#include <content/result/rowcolours.h>
#include <content/result/tempcachefiles.h>
#include <globals.h>
#include <network/netwkserver.h>
#include <network/replyvalues.h>
#include <store/localdatabase.h>
#include <store/savedpapers.h>
#include <texthelpers.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/sync.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

using namespace DuiLib;

namespace {

constexpr char kListHiddenText[] = "请先返回列表";
constexpr char kMarkingEndedText[] = "已结束阅卷，请继续阅卷后再扫描试卷！";
constexpr char kNotRecognisedText[] = "识别还未完成";
constexpr char kOpenExceptionsText[] = "还有未处理异常";
constexpr char kUploadingText[] = "后台正在上传试卷";
constexpr char kSubmittingText[] = "正在提交试卷";
constexpr char kSavedText[] = "保存试卷成功";
// The course status at which PrepareLocalStore refuses the batch.
constexpr int kMarkingEnded = 50;

} // namespace

void ContentPattern::EnableBatchCommands() {
  EnableControl(m_pButtonUpload, true);
  EnableControl(FindSubControl("ButtonDelete"), true);
  EnableControl(FindSubControl("ButtonClear"), true);
}

// An lParam of 1 makes the run silent: failed checks and the end of the save show no box. The
// hidden-list notice, the marking-ended notice and the force question still appear.
void ContentPattern::SubmitBatch(TNotifyUI &msg) {
  const bool silent = msg.lParam == 1;
  m_strMessage.clear();
  if (m_pListResult && !m_pListResult->IsVisible()) {
    // A second click while the box is open shows none.
    if (m_nListPromptCount++ == 0) {
      ::MessageBox(m_hWnd, kListHiddenText, "提示", MB_OK);
      // Message boxes keep dispatching messages, so clicks made meanwhile raise the count to 2 or
      // 3. Only the call that opened the box gets here and sets it back.
      m_nListPromptCount = 0;
    }
    if (m_pCheckAuto)
      m_pCheckAuto->Selected(false);
    EnableControl(m_pButtonUpload, true);
    return;
  }

  int result = m_bScanFirst ? PrepareLocalStore() : 0;
  // PrepareLocalStore has already shown its own box for this case.
  if (result == kMarkingEndedRefusal)
    return;
  if (result >= 0) {
    int busy = 0;
    // A result of 0 doesn't mean saved: the save may just have been posted, there may be no rows,
    // or uploads may still be pending. The outcome of a posted save arrives through OnSubmitted.
    result = Submit([this, silent](int a, int saved) { OnSubmitted(a, saved, silent); }, &busy,
                    m_bScanFirst);
  }
  if (result < 0) {
    if (m_pCheckAuto)
      m_pCheckAuto->Selected(false);
    EnableBatchCommands();
  }
  // A save in flight owns m_strMessage on its pool thread and reports when it is done.
  if ((m_nBusy & 0x2) == 0 && !m_strMessage.empty() && !silent)
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
}

// Checks that the course still takes papers, then opens the local store and finds or creates the
// scan record. The work fills local variables only; the members are set back on this thread, and
// m_llScanId changes only when every step succeeded.
int ContentPattern::PrepareLocalStore() {
  const PageSelection chosen = CurrentSelection();
  const std::string courseId = GetColonPart(m_strCourseId, static_cast<int>(chosen.courseCategory));
  int status = 0;
  std::string message;
  std::int64_t scanId = m_llScanId;
  int result = 0;
  {
    const CheckOverlay overlay(this);
    // The platform and the store are asked off the UI thread.
    result = RunServingMessages([&] {
      // An ended marking stops the work before the store is touched. The step's own result can be
      // 0 or more then, which is why the status is looked at again after the call.
      int step = g_NetwkServer->ListTemplateEditCourses(message, m_strExamId, courseId, status);
      if (step < 0 || status == kMarkingEnded)
        return step;
      if ((step = InitLocalDatabase(message)) < 0)
        return step;
      return FindOrCreateScanRecord(message, scanId);
    });
  }
  m_strMessage = message;
  if (result >= 0 && status == kMarkingEnded) {
    m_strMessage.clear();
    ::MessageBox(m_hWnd, kMarkingEndedText, "错误", MB_ICONERROR);
    return kMarkingEndedRefusal;
  }
  if (result < 0) {
    AppLogger::Instance()->Log(kLogError, "%s [%d] %s", __FILE__, __LINE__, m_strMessage.c_str());
    return result;
  }
  m_llScanId = scanId;
  return 0;
}

// Runs the checks and posts the save to the pool. A negative result is a refusal; 0 also covers a
// save already running and an empty list. done is called only for a save that was posted.
int ContentPattern::Submit(std::function<void(int, int)> done, int *busy, bool scanFirst) {
  if ((m_nBusy & 0x2) || RowCount() == 0)
    return 0;
  m_strMessage.clear();
  // Each queued sheet must have been recognised first: with 40 queued and 38 recognised the batch
  // is refused.
  if (m_nRecognised != m_nQueued) {
    m_strMessage = kNotRecognisedText;
    return -1;
  }
  int remaining = 0;
  int pending = 0;
  CollectRoomPapers(&remaining, &pending);
  // Papers left over block the save only in check mode 2 without the repeat check; in the other
  // modes the count is ignored.
  if (remaining > 0 && m_nCheckMode == 2 && !m_bRepeatCheck) {
    m_strMessage = kOpenExceptionsText;
    return -1;
  }
  // A caller that passes busy gets 0 here, so SubmitBatch shows the text but leaves the automatic
  // scan ticked. Without busy it is a plain refusal.
  if (m_nPendingUploads != 0) {
    m_strMessage = kUploadingText;
    if (!busy)
      return -1;
    *busy = 1;
    return 0;
  }
  const bool checkExamNo = IsSelected(m_pCheckExamNo);
  // Only negative values stop the save: a forced submission comes back as IDYES, which is
  // positive.
  if (const int checked =
          scanFirst ? CheckLocalBeforeSubmit(checkExamNo) : CheckServerBeforeSubmit(checkExamNo);
      checked < 0)
    return checked;

  // Set before the work is posted, so that a second Submit returns at its first test. SubmitDone
  // clears the bit, or the lines below do if posting fails.
  m_nBusy |= 0x2;
  ShowLoading(0, kSubmittingText);
  const bool report = static_cast<bool>(done);
  const int posted = RunAsync(
      0, [this, report](int) { return SubmitWork(report); },
      [this, done](int a, int result) { SubmitDone(a, result, done); });
  if (posted < 0) {
    m_nBusy &= ~0x2;
    ShowLoading(-1, nullptr);
    return posted;
  }
  return 0;
}

// Files the batch's papers under their rooms through AddRoomPaper and reports how many remain and
// how many uploads are pending. The filing flag is the same condition under which Submit refuses
// leftovers.
int ContentPattern::CollectRoomPapers(int *remaining, int *pendingUploads) {
  const DataLock lock(m_hmData);
  return FileBatchPapers(
      m_lsResult, m_mapRoomPapers, m_nCheckMode == 2 && !m_bRepeatCheck,
      [this](_RESULT_NODE *paper) { return AddRoomPaper(paper); }, remaining, pendingUploads);
}

// Gives -1 to refuse, 0 when all rows are correct, and IDYES when the operator forces the rest
// through. Rows in error can't be forced, as they are refused before the question is built.
int ContentPattern::CheckRowsBeforeSubmit(bool checkExamNo, bool local) {
  const RowTally rows = TallyRows(m_pListResult);
  if (rows.error) {
    m_strMessage = kOpenExceptionsText;
    return -1;
  }
  if (checkExamNo && (local ? CheckLocalDuplicates() : CheckServerDuplicates()) < 0)
    return -1;
  if (rows.allCorrect)
    return 0;

  const std::string question = ForceSubmitQuestion(rows);
  if (question.empty())
    return -1;
  if (!local)
    g_nUploadedBytes = 0;
  int answer = IDNO;
  // A call that arrives while the question is open doesn't ask again: its answer stays IDNO and it
  // is refused.
  if (m_nForcePromptCount++ == 0) {
    answer = ::MessageBox(m_hWnd, question.c_str(), "提示", MB_YESNO);
    m_nForcePromptCount = 0;
  }
  if (answer != IDYES)
    return -1;

  AppLogger::Instance()->Log(kLogWarn, "%s [%d] 用户强制提交。提示信息: %s。", __FILE__, __LINE__,
                             question.c_str());
  std::string error;
  const int sent = RunServingMessages([&] {
    return g_NetwkServer->SendBizTrackingLog("试卷扫描", "强制提交", 4, true, question,
                                             Json::Value(), error);
  });
  // A failure to record the forced submission is only logged; the save still goes ahead.
  if (sent < 0)
    AppLogger::Instance()->Log(kLogWarn, "等保日志埋点失败. Error Code: %d. Detail: %s", sent,
                               error.c_str());
  return IDYES;
}

int ContentPattern::CheckLocalBeforeSubmit(bool checkExamNo) {
  return CheckRowsBeforeSubmit(checkExamNo, true);
}

int ContentPattern::CheckServerBeforeSubmit(bool checkExamNo) {
  return CheckRowsBeforeSubmit(checkExamNo, false);
}

// Runs on a pool thread and holds the data lock for the whole save, so code that needs the lock
// waits until it ends. The list holds pointers only; the papers still belong to the batch.
int ContentPattern::SubmitWork(bool report) {
  const DataLock lock(m_hmData);
  std::list<_RESULT_NODE *> papers;
  if (m_nCheckMode == 2)
    CollectNodes(papers, m_mapRoomPapers);
  else
    papers = m_lsResult;
  // A kill while the save runs leaves the cache with a note of what was in flight: the
  // recovery then skips the sheets this save put away.
  const bool noted = !m_strTempCacheDir.empty();
  if (noted && WriteCachedSaves(m_strTempCacheDir, NoteSaves(papers)) < 0)
    AppLogger::Instance()->Log(kLogError, "the save's note in the temp cache was not written");
  const int result =
      m_bScanFirst ? SaveNodesLocal(papers) : NodeSave(papers, m_strBatchFolder, m_bNetwkLocal);
  // Saved: the sheets leave the cache before anything else, so a kill from here on offers
  // none of them again.
  if (result >= 0)
    for (_RESULT_NODE *paper : papers) {
      DeleteCacheFiles(*paper);
      paper->cacheFiles.clear();
    }
  // The note goes after a failed save as well, since it stands only for a save that was cut short.
  // The sheets of a failed save stay in the cache.
  if (noted)
    RemoveCachedSaves(m_strTempCacheDir);
  // After a failure m_strMessage keeps the text the save left, which OnSubmitted then shows.
  if (report && result >= 0)
    m_strMessage = kSavedText;
  return result;
}

// Describes each paper so that a recovery can tell whether its save went through: by scan record
// and page image for the local store, by page URLs and already held numbers for the platform.
// Papers without cache files are skipped, as there is nothing of them to recover.
std::vector<CachedSave> ContentPattern::NoteSaves(const std::list<_RESULT_NODE *> &papers) {
  std::vector<CachedSave> saves;
  for (const _RESULT_NODE *paper : papers) {
    if (paper->cacheFiles.empty())
      continue;
    CachedSave save{paper->answer.examNo,
                    UploadCourseFolder(m_strCourseId, paper->student.nCategory), paper->cacheFiles};
    if (m_bScanFirst) {
      // The row this save writes names this page image; an earlier row of the number does not.
      save.localScanId = m_llScanId;
      save.localImage = paper->pagePaths.empty() ? std::string() : paper->pagePaths[0];
    } else {
      RESULT_DATA posted;
      NodeToResultData(*paper, kPageUrls, posted, {});
      for (const _PAGE_IMAGE &page : posted.images)
        if (!page.url.empty())
          save.pageUrls.push_back(page.url);
    }
    saves.push_back(std::move(save));
  }
  if (m_bScanFirst)
    return saves;
  // The numbers the platform holds already: holding them after a kill proves nothing. Unknown
  // counts as held, and the recovery looks for this save's pages on the platform.
  std::map<std::string, Json::Value> numbers; // course -> exam numbers
  // Groups the numbers so that each course is asked about once: three papers of one course and one
  // of another make two requests. Papers without an exam number are not asked about.
  for (const CachedSave &save : saves)
    if (!save.examNo.empty())
      numbers.try_emplace(save.courseId, Json::arrayValue).first->second.append(save.examNo);
  for (auto &[course, asked] : numbers) {
    std::string error;
    // The array goes in as the numbers to ask about and is read below as the ones the platform
    // holds.
    const bool known = g_NetwkServer->CheckExist(error, course.c_str(), asked) >= 0;
    if (!known)
      AppLogger::Instance()->Log(kLogWarn, "held numbers not checked before the save: %s",
                                 error.c_str());
    for (CachedSave &save : saves) {
      if (save.courseId != course)
        continue;
      // Example: if the request fails, both flags are true for every paper of the course. If it
      // succeeds, heldUnchecked is false and heldBefore turns true only for a number found in the
      // reply.
      save.heldBefore = !known;
      save.heldUnchecked = !known;
      for (const Json::Value &number : asked)
        if (known && number.isString() && number.asString() == save.examNo)
          save.heldBefore = true;
    }
  }
  return saves;
}

// Writes the papers one at a time and stops at the first failure; those before it have already
// been written. Opening the store or looking up a row fails with -1, writing a paper with -2.
int ContentPattern::SaveNodesLocal(const std::list<_RESULT_NODE *> &papers) {
  const PageFolders folders = PaperFolders();
  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  // Optional, so that the store can be opened inside the try block and still be used after it.
  std::optional<LocalDatabase> db;
  const auto fail = [this](const char *what, const std::exception &failure, int result) {
    m_strMessage = what + std::string(failure.what());
    AppLogger::Instance()->Log(kLogError, "%s", m_strMessage.c_str());
    return result;
  };
  try {
    db.emplace(GetLocalDatabasePath());
  } catch (const std::exception &failure) {
    return fail("查询已有扫描失败: ", failure, -1);
  }
  for (_RESULT_NODE *paper : papers) {
    RESULT_DATA record;
    NodeToResultData(*paper, kPageLocalPaths, record, {folders.dataDir, folders.localDir});
    Json::Value json;
    ResultDataToJson(record, ids, IsSingle(), json);
    if (!m_vecTemplateUrls.empty())
      json["template_url_1"] = m_vecTemplateUrls[0];
    // The second URL needs a template of two or more pages and exactly two URLs; otherwise only
    // the first goes into the record.
    if (m_nTemplatePages >= 2 && m_vecTemplateUrls.size() == 2)
      json["template_url_2"] = m_vecTemplateUrls[1];

    std::optional<SavedPaper> existing;
    try {
      // A row this scan already has for the exam number is handed to the write along with the new
      // paper, so a repeated save knows of it. If there are several, the first is taken.
      std::vector<SavedPaper> rows = SavedPapersOf(*db, m_llScanId, {record.examNo});
      if (!rows.empty())
        existing = std::move(rows.front());
    } catch (const std::exception &failure) {
      return fail("查询已有扫描失败: ", failure, -1);
    }
    SavedPaper scanned;
    scanned.image1 = paper->pagePaths.size() > 0 ? paper->pagePaths[0] : std::string();
    // A one-page paper gets an empty second image, and one without pages gets two empty ones.
    scanned.image2 = paper->pagePaths.size() > 1 ? paper->pagePaths[1] : std::string();
    scanned.state = static_cast<std::int64_t>(paper->errorMask);
    try {
      WriteScannedPaper(
          *db, m_llScanId, scanned, existing,
          {record.examNo, paper->student.name, paper->student.examRoomNo, CompactJson(json)});
    } catch (const std::exception &failure) {
      return fail("保存扫描失败: ", failure, -2);
    }
  }
  m_strMessage = kSavedText;
  return 0;
}

// Ends the save on the UI thread. A failed save keeps the batch and its rows so that it can be
// submitted again; a successful one empties the page and releases the temp cache.
void ContentPattern::SubmitDone(int a, int result, const std::function<void(int, int)> &done) {
  ShowLoading(-1, nullptr);
  m_nBusy &= ~0x2;
  if (result < 0) {
    EnableBatchCommands();
  } else {
    {
      const DataLock lock(m_hmData);
      m_strBatchFolder.clear();
      m_strRoomNo.clear();
    }
    ClearResults(0, 0);
    if (m_pListResult)
      m_pListResult->RemoveAll();
    ReleaseTempCache();
  }
  // Called last because OnSubmitted may start the next scan, and StartScan refuses an automatic
  // one while rows are still listed.
  if (done)
    done(a, result);
}

void ContentPattern::OnSubmitted(int, int result, bool silent) {
  if (!silent)
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "结果", result < 0 ? MB_ICONERROR : MB_OK);
  // The next scan starts through a click notice on the scan button, the same way as by hand. A
  // failed save unticks the automatic mode, so the chain stops there.
  if (result >= 0 && IsSelected(m_pCheckAuto)) {
    if (CPaintManagerUI *manager = GetManager(); manager && m_pButtonScan)
      manager->SendNotify(m_pButtonScan, DUI_MSGTYPE_CLICK);
  } else {
    if (m_pCheckAuto)
      m_pCheckAuto->Selected(false);
    EnableBatchCommands();
  }
  // For a batch kept here the notice of unsent scans is refreshed. QueryPendingUploads returns at
  // once while m_nScanState is 1, so during a following scan the notice stays as it is.
  if (m_bScanFirst)
    QueryPendingUploads();
  else
    UpdateDoneAndTotal();
}
