// The page-image upload workers: two threads drain the page's upload list, putting every
// page without an address into object storage. The network put runs with m_hmData released
// and the paper marked as uploading, so the page may remove it meanwhile (DeleteNode then
// only marks it, and the worker frees it once the put returns).
#include <content/result/contentresult.h>

#include <applogger.h>
#include <content/result/pageupload.h>
#include <globalblocks.h>
#include <windowmessages.h>

#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/tick_clock.h>

#include <algorithm>

namespace {

constexpr DWORD kRetryMs = 5000;
constexpr DWORD kPauseAckMs = 100;
constexpr DWORD kPauseWaitMs = 5000;
constexpr std::uint32_t kUploadFailedBit = 1u << 8;

} // namespace

int ContentResult::PauseUploads() {
  if (!m_hePause || !m_heUploadAck[0] || !m_heUploadAck[1])
    return 0;
  // An acknowledgement left from an earlier pause must not count for this one.
  for (HANDLE ack : m_heUploadAck)
    ResetEvent(ack);
  m_bStopUpload = true;
  SetEvent(m_hePause);
  // A put under way finishes; a worker that does not answer in time is not waited for.
  return static_cast<int>(WaitForMultipleObjects(2, m_heUploadAck, TRUE, kPauseWaitMs));
}

void ContentResult::QueueUpload(_RESULT_NODE *pNode) {
  {
    std::lock_guard lock(m_csUpload);
    m_lsUpload.push_back(pNode);
    ++m_nPendingUploads;
  }
  SetEvent(m_heUpload);
  SetEvent(m_heUpload2);
}

int ContentResult::FileBatchPapers(PaperList &unfiled, RoomPapers &filed, bool bFile,
                                   const std::function<int(_RESULT_NODE *)> &file, int *pRemaining,
                                   int *pPendingUploads) {
  if (bFile) {
    // Filing takes a paper out of the list: the walk goes on from a copy.
    const PaperList papers = unfiled;
    for (_RESULT_NODE *paper : papers)
      if (file(paper) >= 0 && std::find(unfiled.begin(), unfiled.end(), paper) == unfiled.end() &&
          m_bNetwkLocal != 0)
        QueueUpload(paper);
  }
  if (pRemaining)
    *pRemaining = static_cast<int>(unfiled.size());
  if (pPendingUploads)
    *pPendingUploads = m_nPendingUploads;
  return static_cast<int>(filed.size());
}

int ContentResult::WorkerUpload(int nIndex) {
  const HANDLE wake = nIndex == 0 ? m_heUpload : m_heUpload2;
  DWORD timeout = INFINITE;
  for (;;) {
    const HANDLE waits[3] = {m_heUploadExit[nIndex], m_hePause, wake};
    const DWORD waited = WaitForMultipleObjects(3, waits, FALSE, timeout);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_FAILED)
      return 0;
    if (waited == WAIT_OBJECT_0 + 1) {
      // Paused: acknowledge and touch nothing while the pause lasts.
      SetEvent(m_heUploadAck[nIndex]);
      Sleep(kPauseAckMs);
      continue;
    }
    if (waited == WAIT_TIMEOUT)
      AppLogger::Instance()->Log(kLogInfo, "WorkerUpload WAIT_TIMEOUT.");

    timeout = kRetryMs;
    WaitForSingleObject(m_hmData, INFINITE);
    UploadPass(nIndex);
    if (m_nPendingUploads <= 0) {
      OnUploadFinished();
      ResetEvent(wake);
      AppLogger::Instance()->Log(kLogInfo, "WorkerUpload ResetEvent m_heUpload.");
      timeout = INFINITE;
    }
    ReleaseMutex(m_hmData);
  }
}

void ContentResult::UploadPass(int nIndex) {
  const UINT progress = nIndex == 0 ? WM_UPLOAD_PROGRESS : WM_UPLOAD_PROGRESS2;
  const char *prefix = nIndex == 0 ? "UploadImage" : "UploadImage2";
  AppLogger *logger = AppLogger::Instance();

  while (!m_lsUpload.empty()) {
    _RESULT_NODE *node = nullptr;
    {
      std::lock_guard lock(m_csUpload);
      node = m_lsUpload.front();
      m_lsUpload.pop_front();
    }
    const std::string examId = m_strExamId;
    const std::string courseFolder = UploadCourseFolder(m_strCourseId, node->student.nCategory);

    enum class Outcome { Done, Deleted, EndPass } outcome = Outcome::Done;
    for (std::size_t page = 0; page < node->pageUrls.size(); ++page) {
      if (!node->pageUrls[page].empty())
        continue;
      if (IsSingle() && page % 2 == 1) {
        // The back of a single-sided sheet is never sent, yet counts as done.
        ++m_nUploadedImages;
        PostMessage(m_hWnd, progress, 0, 0);
        continue;
      }
      HGLOBAL block = nullptr;
      if (ImageRead(node, static_cast<int>(page), &block) < 0) {
        // Nothing to send ever again: the paper is done, marked as failed for the submit check.
        node->errorMask |= kUploadFailedBit;
        PostMessage(m_hWnd, progress, 0, 0);
        break;
      }

      node->uploading = 1;
      ReleaseMutex(m_hmData);
      logger->Log(kLogInfo, "%s Start.", prefix);
      std::string url;
      const ULONGLONG started = GetTickCount64();
      const int result = UploadBuffer(block, examId, courseFolder, url);
      logger->Log(kLogInfo, "%s ticks = %u ms", prefix,
                  static_cast<unsigned>(GetTickCount64() - started));
      logger->Log(kLogInfo, "%s iError = %d", prefix, result);
      FreeHGlobal(block);
      logger->Log(kLogInfo, "%s End.", prefix);
      WaitForSingleObject(m_hmData, INFINITE);
      node->uploading = 0;

      if (node->errorMask & kDeleteAfterUpload) {
        // Removed by the page while its page was on its way.
        ForgetUploads(node);
        FreePageImages(*node);
        delete node;
        outcome = Outcome::Deleted;
        break;
      }
      if (result >= 0) {
        node->errorMask &= ~kUploadFailedBit;
        node->pageUrls[page] = url;
        ++m_nUploadedImages;
        PostMessage(m_hWnd, progress, 0, 0);
        if (m_bStopUpload) {
          outcome = Outcome::Done; // what was put stays put; the rest waits for no one
          break;
        }
        continue;
      }
      if (!m_bStopUpload) {
        if (!(node->errorMask & kUploadFailedBit)) {
          node->errorMask |= kUploadFailedBit;
          PostMessage(m_hWnd, progress, 0, 0);
        }
        std::lock_guard lock(m_csUpload);
        m_lsUpload.push_back(node);
      }
      outcome = Outcome::EndPass;
      break;
    }
    if (outcome == Outcome::EndPass)
      return;
    --m_nPendingUploads;
    if (m_bStopUpload)
      return;
  }
}
