// The page-image upload workers. They start and stop with the pipeline; until papers are
// queued for upload they only wait for their end.
#include <content/result/contentresult.h>

#include <win/sync.h>

int ContentResult::WorkerUpload(int nIndex) {
  WaitForSingleObject(m_heUploadExit[nIndex], INFINITE);
  return 0;
}
