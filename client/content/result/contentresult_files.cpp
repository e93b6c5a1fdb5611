// The pipeline's image files and transfers: writing a paper's pages, reading them back,
// whole files, downloads, page puts and taking a paper out of the pipeline.
#include <content/result/contentresult.h>

#include <applogger.h>
#include <content/result/pagefiles.h>
#include <content/result/pageupload.h>

#include <win/sync.h>

#include <algorithm>

namespace {

// Holds the mutex for a scope, when there is one (no pipeline runs before StartWorkers).
class DataLock {
public:
  explicit DataLock(HANDLE mutex) : m_mutex(mutex) {
    if (m_mutex)
      WaitForSingleObject(m_mutex, INFINITE);
  }
  ~DataLock() {
    if (m_mutex)
      ReleaseMutex(m_mutex);
  }
  // A copied guard would release the mutex twice for a single wait, so copying is ruled out.
  DataLock(const DataLock &) = delete;
  DataLock &operator=(const DataLock &) = delete;

private:
  HANDLE m_mutex;
};

} // namespace

// Built anew from the two directory members at each call, so a changed directory takes effect at
// the next write or save.
PageFolders ContentResult::PaperFolders() const { return {m_strDataDir, m_strLocalDir}; }

int ContentResult::UploadBuffer(HGLOBAL hBlock, const std::string &examId,
                                const std::string &courseId, std::string &url) {
  return PutPageBlock(hBlock, examId, courseId, url);
}

int ContentResult::ImageWrite(_RESULT_NODE *pNode, const std::string &folder, bool bLock,
                              bool bStamp) {
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] ImageWrite bLock = %d", "ImageWrite", __LINE__,
                             bLock ? 1 : 0);
  // A null handle turns the guard into a no-op. With bLock false the caller must therefore hold
  // m_hmData itself, as m_staging and m_lsReview are used below.
  const DataLock lock(bLock ? m_hmData : nullptr);
  // Staged pages count only for the paper they were prepared for. A call for another paper passes
  // null, so that paper can't pick up pages that aren't its own.
  StagedPages *staged = m_staging.node == pNode ? m_staging.pages : nullptr;
  const int result =
      WritePaperPages(*pNode, folder, bStamp, PaperFolders(), m_lsReview, staged);
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] ImageWrite iError = %d", "ImageWrite", __LINE__,
                             result);
  return result;
}

int ContentResult::ImageRead(_RESULT_NODE *pNode, int nIndex, HGLOBAL *phBlock) {
  AppLogger::Instance()->Log(kLogInfo, "ImageRead WaitForSingleObject.");
  // Declared outside the locked block so the result outlives it: the mutex is held for the read
  // alone, not for the logging and the hand-over of the block.
  BlockResult read;
  {
    const DataLock lock(m_hmData);
    // A negative index is refused before the cast, because -1 as a size_t would become a huge page
    // number.
    read = nIndex < 0 ? BlockResult{-1413, {}}
                      : ReadPaperPage(*pNode, static_cast<std::size_t>(nIndex));
  }
  AppLogger::Instance()->Log(kLogInfo, "ImageRead ReleaseMutex.");
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] ImageRead iError = %d", "ImageRead", __LINE__,
                             read.result);
  *phBlock = read.block.release();
  return read.result;
}

int ContentResult::WriteFile(const std::string &path, const void *data, std::size_t length) {
  return WritePageFile(path, data, length);
}

int ContentResult::ReadFile(const char *path, HGLOBAL *phBlock) {
  // A null path goes on as an empty one, so ReadPageFile gets a valid pointer in every case.
  BlockResult read = ReadPageFile(path != nullptr ? path : "");
  *phBlock = read.block.release();
  return read.result;
}

int ContentResult::ReadFileByName(const std::string &path, HGLOBAL *phBlock) {
  return ReadFile(path.c_str(), phBlock);
}

int ContentResult::DownloadUrl(const std::string &url, std::vector<unsigned char> &bytes) {
  DownloadResult download = DownloadBytes(url);
  // The caller's bytes are replaced on failure too, so check the result before using them.
  bytes = std::move(download.bytes);
  return download.result;
}

int ContentResult::DownloadToHGlobal(const std::string &url, HGLOBAL *phBlock) {
  BlockResult download = DownloadBlock(url);
  *phBlock = download.block.release();
  return download.result;
}

// The order matters: the counter and the page files need the paper's fields, and FreeNode may
// delete the paper. The caller must not touch pNode afterwards.
int ContentResult::DeleteNode(_RESULT_NODE *pNode) {
  // An online paper's addresses came with it and were never counted as uploaded; a page
  // turned here and uploaded was.
  for (std::size_t page = 0; page < pNode->pageUrls.size(); ++page) {
    // For an online paper that came with pages {a, b} and now has {a, c}, page 0 matches its
    // original address and is skipped, while page 1 takes one off the counter. A paper that isn't
    // online takes one off for each address it has.
    const std::string &url = pNode->pageUrls[page];
    if (!url.empty() &&
        !(pNode->online && page < pNode->onlineUrls.size() && url == pNode->onlineUrls[page]))
      --m_nUploadedImages;
  }
  // Without a data root no page file is deleted, but the paper is still freed below.
  if (const std::optional<std::string> root = DataRoot())
    DeletePageFiles(*pNode, m_strDataDir, *root);
  FreeNode(pNode);
  return 0;
}

void ContentResult::FreeNode(_RESULT_NODE *pNode) {
  DeleteCacheFiles(*pNode);
  pNode->cacheFiles.clear();
  // An upload worker is using this paper, so its images and its queue entries must stay. The mark
  // tells the worker to free it once the put is over; deleting it here would leave the worker with
  // a dangling pointer.
  if (pNode->uploading == 1) {
    pNode->errorMask |= kDeleteAfterUpload;
    return;
  }
  // The upload list holds plain pointers, so the entries must go before the paper is deleted.
  ForgetUploads(pNode);
  FreePageImages(*pNode);
  delete pNode;
}

void ContentResult::ForgetUploads(_RESULT_NODE *pNode) {
  std::lock_guard lock(m_csUpload);
  // The pending count drops by the number of entries really removed: 2 for a paper queued twice, 0
  // for one that wasn't queued.
  const auto removed = std::erase(m_lsUpload, pNode);
  m_nPendingUploads -= static_cast<int>(removed);
}
