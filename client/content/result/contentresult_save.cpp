// A batch leaving the page: the upload check and the save.
#include <content/result/contentresult.h>

#include <content/result/batchsave.h>

#include <win/sync.h>

int ContentResult::NodeCheck(const std::list<_RESULT_NODE *> &papers) {
  // An empty batch is answered before the lock, so it never waits for a worker.
  if (papers.empty())
    return -2;
  if (m_hmData)
    WaitForSingleObject(m_hmData, INFINITE);
  // The upload workers change papers under m_hmData, so the check needs it too.
  const int result = CheckBatchUploaded(papers, IsSingle());
  if (m_hmData)
    ReleaseMutex(m_hmData);
  return result;
}

int ContentResult::NodeSave(const std::list<_RESULT_NODE *> &papers, const std::string &folder,
                            bool bSubmit) {
  // SaveBatch isn't a member, so what it needs of the page travels in this context and the last
  // two arguments.
  BatchContext context;
  context.folders = PaperFolders();
  context.ids[0] = m_strExamId;
  context.ids[1] = m_strCourseId;
  context.ids[2] = m_strTemplateId;
  context.single = IsSingle();
  return SaveBatch(papers, folder, bSubmit, context, m_lsReview, m_strMessage);
}
