// The recognition queue and its workers: sheets in from the scanner or an import, papers
// out to the page.
#include <content/result/contentresult.h>

#include <applogger.h>
#include <content/result/answertexts.h>
#include <content/result/pagefiles.h>
#include <content/result/paneleditor.h>
#include <crashreport.h>
#include <globalblocks.h>
#include <imageresult.h>
#include <settings.h>
#include <windowmessages.h>

#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/tick_clock.h>

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

namespace {

constexpr int kQueueSlots = 4;
constexpr int kCancelled = -1223;
constexpr int kOutOfMemory = -8;
// With the two upload workers, one wait still takes every thread handle.
constexpr int kMaxRecogWorkers = static_cast<int>(MAXIMUM_WAIT_OBJECTS) - 2;

constexpr std::uint32_t kTemplateBit = 1u << 22;
constexpr std::uint32_t kSingleAnswerBit = 1u << 21;

// One worker per core, at least two: recognition is the pipeline's longest stage.
int CoreWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 2u, static_cast<unsigned>(kMaxRecogWorkers)));
}

// "Thread" + 2 workers as the settings page chose; one per core without a choice.
int RecogWorkerCount(bool bDefaultCount) {
  std::int32_t value = 0;
  if (bDefaultCount || ReadRegistryValue("Thread", &value, sizeof value) != sizeof value)
    return CoreWorkerCount();
  const long long count = static_cast<long long>(value) + 2;
  return static_cast<int>(std::clamp<long long>(count, 1, kMaxRecogWorkers));
}

} // namespace

int ContentResult::StartWorkers(bool bDefaultCount) {
  m_heStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_heUploadExit[0] = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_heUploadExit[1] = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_hmData = CreateMutex(nullptr, FALSE, nullptr);
  m_heImage = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_hsImage = CreateSemaphore(nullptr, 0, kQueueSlots, nullptr);
  m_heUpload = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_heUpload2 = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_hePause = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_heUploadAck[0] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_heUploadAck[1] = CreateEvent(nullptr, FALSE, FALSE, nullptr);

  for (int index = 0; index < 2; ++index) {
    if (HANDLE thread =
            CreateThread([this, index] { return static_cast<DWORD>(WorkerUpload(index)); }))
      m_vecThreads.push_back(thread);
  }
  // Recognition workers would run above normal priority; the platform's threads have one.
  const int count = RecogWorkerCount(bDefaultCount);
  for (int i = 0; i < count; ++i)
    if (HANDLE thread = CreateThread(nullptr, 0, WorkerRecogStart, this, 0, nullptr))
      m_vecThreads.push_back(thread);
  return 0;
}

DWORD ContentResult::StopWorkers() {
  if (m_heStop)
    SetEvent(m_heStop);
  for (HANDLE exit : m_heUploadExit)
    if (exit)
      SetEvent(exit);
  DWORD result = WAIT_OBJECT_0;
  if (!m_vecThreads.empty())
    result = WaitForMultipleObjects(static_cast<DWORD>(m_vecThreads.size()), m_vecThreads.data(),
                                    TRUE, INFINITE);
  for (HANDLE thread : m_vecThreads)
    CloseHandle(thread);
  m_vecThreads.clear();

  if (m_hmData) {
    WaitForSingleObject(m_hmData, INFINITE);
    FreeQueuedSheets();
    NewGeneration();
    ReleaseMutex(m_hmData);
  }
  // A notice of the last worker may still be on its way to whatever page comes next.
  if (m_bControlsDisabled)
    EnableControls(true);

  for (HANDLE *handle :
       {&m_heStop, &m_heUploadExit[0], &m_heUploadExit[1], &m_heImage, &m_hsImage, &m_heUpload,
        &m_heUpload2, &m_hePause, &m_heUploadAck[0], &m_heUploadAck[1], &m_hmData}) {
    if (*handle)
      CloseHandle(*handle);
    *handle = nullptr;
  }
  return result;
}

void ContentResult::FreeQueuedSheets() {
  for (_IMAGE_EVENT &queued : m_lsImage) {
    KeepUnsavedSheet(queued);
    FreePageImages(queued);
  }
  m_lsImage.clear();
}

void ContentResult::KeepUnsavedSheet(const _IMAGE_EVENT &event) {
  if (!m_bEnding || m_strTempCacheDir.empty() || event.cached)
    return;
  const int written = WriteSheetToCache(m_strTempCacheDir, event);
  AppLogger::Instance()->Log(written < 0 ? kLogError : kLogInfo,
                             "unsaved sheet kept in the temp cache: %d", written);
}

int ContentResult::ShutDown() {
  m_bEnding = true;
  StopWorkers();
  m_bEnding = false;
  return ContentBase::ShutDown();
}

int ContentResult::PushRecogImage(_IMAGE_EVENT &event) {
  // The pushed pair is the pipeline's whatever the answer: a refused one is freed here, as
  // the scanner has let go of it already.
  const auto refuse = [&event] {
    FreePageImages(event);
    return kCancelled;
  };
  if (!m_hmData)
    return refuse();
  for (;;) {
    if (WaitForSingleObject(m_hmData, INFINITE) != WAIT_OBJECT_0)
      return refuse();
    if (WaitForSingleObject(m_heStop, 0) == WAIT_OBJECT_0) {
      ReleaseMutex(m_hmData);
      return refuse();
    }
    if (ReleaseSemaphore(m_hsImage, 1, nullptr)) {
      m_lsImage.push_back(event);
      event.pageImages[0] = event.pageImages[1] = nullptr;
      AppLogger::Instance()->Log(kLogInfo, "recog_queueT m_lsImage push_back.");
      ++m_nQueued;
      ReleaseMutex(m_hmData);
      return 1;
    }
    ReleaseMutex(m_hmData);
    // Full: wait until a worker takes a sheet, or the pipeline stops.
    const HANDLE waits[2] = {m_heStop, m_heImage};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
      return refuse();
  }
}

DWORD ContentResult::WorkerRecogStart(LPVOID pThis) {
  auto *page = static_cast<ContentResult *>(pThis);
  int result = kCancelled;
  RunGuardedSection([&] { result = page->WorkerRecog(); });
  return static_cast<DWORD>(result);
}

int ContentResult::WorkerRecog() {
  for (;;) {
    // Stop first: sheets still queued then are freed by StopWorkers.
    const HANDLE waits[2] = {m_heStop, m_hsImage};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
      return kCancelled;

    _IMAGE_EVENT event;
    bool taken = false;
    bool first = false;
    unsigned generation = 0;
    WaitForSingleObject(m_hmData, INFINITE);
    if (!m_lsImage.empty()) {
      event = m_lsImage.front();
      m_lsImage.pop_front();
      generation = m_nGeneration;
      taken = true;
      // Counted under the lock: a look at the batch never misses a sheet just taken.
      first = m_nRunning.fetch_add(1) == 0;
    }
    ReleaseMutex(m_hmData);
    SetEvent(m_heImage);
    if (!taken)
      continue;

    if (first)
      PostMessage(m_hWnd, WM_RECOG_RUNNING, 0, 0);
    const int result = NodeRecog(event, generation);
    AppLogger::Instance()->Log(kLogInfo, "%s [%d] NodeRecog End iError = %d", "WorkerRecog",
                               __LINE__, result);
    if (m_nRunning.fetch_sub(1) == 1)
      PostMessage(m_hWnd, WM_RECOG_RUNNING, 0, 0);
    if (result < 0) {
      int expected = 0;
      m_nFirstError.compare_exchange_strong(expected, result);
    }
  }
}

void ContentResult::MarkSingleAnswerBreaches(_RESULT_NODE &node) const {
  if (m_mapQuestionTypes.empty())
    return;
  for (const auto &[question, item] : node.answer.objectiveAnswers) {
    const auto type = m_mapQuestionTypes.find(question);
    if (type != m_mapQuestionTypes.end() && (type->second == 1 || type->second == 3) &&
        item.value.size() > 1) {
      node.errorMask |= kSingleAnswerBit;
      node.status = 3;
      return;
    }
  }
}

int ContentResult::NodeRecog(_IMAGE_EVENT &event) {
  if (!m_hmData) {
    FreePageImages(event);
    return kCancelled;
  }
  WaitForSingleObject(m_hmData, INFINITE);
  const unsigned generation = m_nGeneration;
  ReleaseMutex(m_hmData);
  return NodeRecog(event, generation);
}

int ContentResult::NodeRecog(_IMAGE_EVENT &event, unsigned nGeneration) {
  std::unique_ptr<ImageResult> recognizer = m_makeRecognizer
                                                ? std::make_unique<ImageResult>(m_makeRecognizer)
                                                : std::make_unique<ImageResult>();
  std::unique_ptr<_RESULT_NODE> node(new (std::nothrow) _RESULT_NODE);
  if (!node) {
    FreePageImages(event);
    return kOutOfMemory;
  }

  const std::uint64_t started = GetTickCount64();
  node->errorMask = 0;
  node->uploading = 0;
  node->pageImages.assign(2, nullptr);
  node->pagePaths.assign(2, std::string());
  node->answer.notFound = 0;
  node->answer.isAbsent = 0;
  node->answer.isOffender = 0;
  node->answer.statusFlag = 0;
  node->duplicateOf = nullptr;
  node->recogTicks = started;
  node->online = event.online;
  node->keepLocal = event.keepLocal;
  if (event.online) {
    node->onlineUrls = {event.frontName, event.backName};
    node->pageUrls = node->onlineUrls;
  } else {
    node->pageUrls.assign(2, std::string());
  }

  int rc = recognizer->config_setup(m_strTemplate, m_nTemplatePages, m_hTemplatePages);
  if (rc < 0) {
    node->errorMask = kTemplateBit;
  } else {
    RecogErrorMask mask = 0;
    HGLOBAL outputs[2] = {nullptr, nullptr};
    AppLogger::Instance()->Log(kLogInfo, "recog_image start...");
    rc = recognizer->recog_image(event.pageImages, mask, node->answer, outputs, m_bZxing, -1);
    AppLogger::Instance()->Log(kLogInfo, "recog_image end...");
    node->errorMask = mask;
    node->pageImages = {outputs[0], outputs[1]};
    if (node->errorMask & kRecogAttachFailed) {
      // The sheet could not be read: the page shows and corrects the scans themselves.
      FreePageImages(*node);
      node->pageImages = {CopyHGlobal(event.pageImages[0]), CopyHGlobal(event.pageImages[1])};
    }
  }
  recognizer.reset();

  node->recogTicks = GetTickCount64() - started;
  if (node->answer.isAbsent == 1)
    node->errorMask &= ~(kRecogChosenAnomaly | kRecogObjectiveAnomaly);
  PanelEditor::SetRecogTemplate(m_strTemplate, m_nTemplatePages, m_hTemplatePages);
  BuildAnswerStrings(node->objectiveText, node->chosenText, node->answer);
  node->status = 0;
  if (node->errorMask & kRecogObjectiveAnomaly)
    node->status = 1;
  if (node->errorMask & kRecogChosenAnomaly)
    node->status = 1;
  if (node->errorMask & kRecogBlankQuestion)
    node->status = 6;
  if (!event.frontName.empty())
    node->imageName = event.frontName;
  node->cacheFiles = event.cacheFiles;
  // The paper's page files are written and flushed here, off the lock: filing it only names
  // them.
  StagedPages staged;
  if (!m_bEnding) {
    PrepareMatch(node.get(), &event);
    staged = StagePaperPages(*node, PaperFolders());
  }

  int result = kCancelled;
  AppLogger::Instance()->Log(kLogInfo, "wait for m_hmData...");
  WaitForSingleObject(m_hmData, INFINITE);
  // The page reloads the question types under the mutex.
  MarkSingleAnswerBreaches(*node);
  if (m_bEnding) {
    // The program ends: the page takes nothing more, the scan is kept for recovery.
    KeepUnsavedSheet(event);
    result = 0;
  } else if (nGeneration == m_nGeneration) {
    AppLogger::Instance()->Log(kLogInfo, "OnImageMatchT start...");
    m_staging = {node.get(), &staged};
    result = OnImageMatchT(node.get(), rc, &event);
    m_staging = {};
    // Pages the page did not write leave no file behind once its paper is seen.
    staged.files.clear();
    AppLogger::Instance()->Log(kLogInfo, "OnImageMatchT end...");
    if (result >= 0) {
      ++m_nRecognised;
      _RESULT_NODE *accepted = node.release();
      {
        std::lock_guard lock(m_lockPosted);
        m_mapPosted[accepted] = PostedPaper{nGeneration, result};
      }
      PostMessage(m_hWnd, WM_RECOG_RESULT, reinterpret_cast<WPARAM>(accepted), result);
    }
  } else {
    // The sheet was taken before the page was reset or left: its paper goes nowhere.
    result = 0;
  }
  AppLogger::Instance()->Log(kLogInfo, "ReleaseMutex m_hmData...");
  ReleaseMutex(m_hmData);
  SyncStagedFolders(staged);

  if (node)
    FreePageImages(*node);
  FreePageImages(event);
  return result;
}
