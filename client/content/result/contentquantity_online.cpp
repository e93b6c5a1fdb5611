// The batch-recognition page's online run: the paging thread asks the platform for the
// school's papers fifty at a time, and each result page is downloaded by a thread of its own
// into the pipeline; the page images stay in memory.
#include <content/result/contentquantity.h>

#include <applogger.h>
#include <network/netwkserver.h>
#include <windowmessages.h>

#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>

#include <algorithm>

namespace {

constexpr int kPapersPerPage = 50;

} // namespace

void ContentQuantity::PageOnlinePapers(const std::string &cacheFolder, const std::string &courseId,
                                       const std::string &schoolId) {
  (void)cacheFolder; // nothing is written there: the pages stay in memory
  int page = 1;
  int pages = 1;
  int total = 0;
  bool started = false;
  std::vector<HANDLE> downloads;
  std::string message;
  bool listingFailed = false;
  while (page <= pages && m_nFirstError >= 0) {
    std::vector<_ONLINE_PAPER> papers;
    int pageTotal = 0;
    if (g_NetwkServer->FindPageSchoolScanStudentPaper(
            message, courseId, schoolId, page, kPapersPerPage, &pageTotal, &pages, &papers) < 0) {
      AppLogger::Instance()->Log(kLogError, "contentquantity: paper page %d: %s", page,
                                 message.c_str());
      // This page's papers and the later ones were never listed: known once a page told the
      // total, unknown (-1) when the first page failed.
      listingFailed = true;
      m_nUnlistedPapers = total > 0 ? std::max(0, total - (page - 1) * kPapersPerPage) : -1;
      break;
    }
    total = std::max(total, pageTotal);
    if (!papers.empty()) {
      HANDLE download = CreateThread([this, papers = std::move(papers)] {
        m_nFailedDownloads += ProcessOnlinePapers(papers);
        return DWORD{0};
      });
      if (download)
        downloads.push_back(download);
      if (!started) {
        started = true;
        m_nImportState = 1;
        PostMessage(m_hWnd, WM_BATCH_RUN_ENDED, static_cast<WPARAM>(RunEnd::kOnlineStarted), 0);
      }
    }
    ++page;
  }
  if (total == 0 && !listingFailed) {
    PostMessage(m_hWnd, WM_BATCH_RUN_ENDED, static_cast<WPARAM>(RunEnd::kNothingFound), 0);
    return;
  }
  for (HANDLE download : downloads) {
    WaitForSingleObject(download, INFINITE);
    CloseHandle(download);
  }
  m_nImportState = 2;
  PostMessage(m_hWnd, WM_BATCH_RUN_ENDED,
              static_cast<WPARAM>(listingFailed ? RunEnd::kOnlineFailed : RunEnd::kOnlineEnded),
              static_cast<LPARAM>(m_nFailedDownloads.load()));
}

int ContentQuantity::ProcessOnlinePapers(const std::vector<_ONLINE_PAPER> &papers) {
  int failed = 0;
  for (const _ONLINE_PAPER &paper : papers) {
    if (m_nFirstError < 0)
      break;
    _IMAGE_EVENT event;
    event.online = true;
    // The template's back page stands in for a paper listed without its second page.
    std::string back = paper.pageUrl2;
    if (back.empty() && m_vecTemplateUrls.size() >= 2)
      back = m_vecTemplateUrls[1];
    int result = back.empty() ? -1 : DownloadToHGlobal(paper.pageUrl1, &event.pageImages[0]);
    if (result >= 0)
      result = DownloadToHGlobal(back, &event.pageImages[1]);
    if (result < 0) {
      AppLogger::Instance()->Log(kLogError, "contentquantity: paper %s not downloaded (%d)",
                                 paper.examNo.c_str(), result);
      FreePageImages(event);
      ++failed;
      continue;
    }
    event.frontName = paper.pageUrl1;
    event.backName = back;
    if (PushRecogImage(event) < 0)
      break;
  }
  return failed;
}
