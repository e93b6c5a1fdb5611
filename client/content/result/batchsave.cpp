/*
 * Saves a batch of scanned papers to disk and, if asked, sends it to the server. SaveBatch works
 * in a fixed order: page images, then the record text, then the result file, and last the
 * submission. Each step returns on failure, so nothing is sent unless the local copy was written.
 * CheckBatchUploaded is a separate test of whether the pages have their addresses.
 */
#include "batchsave.h"

#include "resultdata.h"
#include "resultmerge.h"

#include <applogger.h>
#include <network/netwkserver.h>

#include <win/file_ops.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr char kResultFileName[] = "result.json";

std::list<RESULT_DATA> RecordsOf(const std::list<_RESULT_NODE *> &papers, int mode,
                                 const PageFolders &folders) {
  std::list<RESULT_DATA> records;
  for (const _RESULT_NODE *paper : papers) {
    // The record is filled in place in the list; the mode decides whether it carries local paths
    // or URLs for its pages.
    RESULT_DATA &record = records.emplace_back();
    NodeToResultData(*paper, mode, record, {folders.dataDir, folders.localDir});
  }
  return records;
}

// The saved file's papers with the batch's; nothing when the file cannot be read whole or is
// not a submission text.
std::optional<std::string> MergedWithSaved(const fs::path &file, const std::string &text) {
  const auto bytes = win::ReadFileBytes(file);
  if (!bytes)
    return std::nullopt;
  return MergeSubmissionTexts(
      std::string(reinterpret_cast<const char *>(bytes->data()), bytes->size()), text);
}

} // namespace

int CheckBatchUploaded(const std::list<_RESULT_NODE *> &papers, bool single) {
  if (papers.empty())
    return -2;
  // A platform paper's pages have their addresses, but for a page turned here and not yet
  // uploaded.
  for (const _RESULT_NODE *paper : papers) {
    // Pages count from 0, so the odd ones are the second sides. With single set, an address
    // followed by an empty one passes, while an empty one followed by an address gives -1.
    for (std::size_t page = 0; page < paper->pageUrls.size(); ++page)
      if (paper->pageUrls[page].empty() && !(single && page % 2 == 1))
        return -1;
  }
  return 0;
}

int SaveBatch(const std::list<_RESULT_NODE *> &papers, const std::string &folder, bool submit,
              const BatchContext &context, std::list<std::string> &written, std::string &message) {
  if (papers.empty()) {
    message = kEmptyBatchText;
    return kResultEmptyBatch;
  }
  for (_RESULT_NODE *paper : papers) {
    // A failure here leaves the pages of earlier papers on disk, and the result file has not been
    // touched yet.
    const int result = WritePaperPages(*paper, folder, false, context.folders, written);
    if (result < 0) {
      message = kWriteImagesFailedText;
      return result;
    }
  }

  std::list<RESULT_DATA> local = RecordsOf(papers, kPageLocalPaths, context.folders);
  std::string text;
  int result =
      g_NetwkServer->SubmitScanResults(text, context.ids, local, true, context.single, false, true);
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] NodeSave Local iError = %d", "NodeSave", __LINE__,
                             result);
  if (result < 0) {
    message = text;
    return result;
  }

  // The first paper's online value picks the folder for the whole batch; the test for an empty
  // batch above makes front() valid.
  const auto batch = BatchFolder(context.folders.dataDir, folder, papers.front()->online);
  if (!batch) {
    message = kWriteResultFailedText;
    return -1;
  }
  const fs::path resultFile = *batch / kResultFileName;
  // A folder saved into before keeps its papers: the new ones join them.
  if (std::error_code error; fs::is_regular_file(resultFile, error)) {
    const std::optional<std::string> merged = MergedWithSaved(resultFile, text);
    // Writing anyway would replace the papers already saved there with this batch alone, so the
    // save stops and the file stays as it is.
    if (!merged) {
      AppLogger::Instance()->Log(kLogError, "%s cannot be read, the batch is not saved over it",
                                 resultFile.c_str());
      message = kResultFileUnreadableText;
      return kResultFileUnreadable;
    }
    text = *merged;
  }
  result = WritePageFile(resultFile.string(), text.data(), text.size());
  if (result < 0) {
    message = kWriteResultFailedText;
    return result;
  }
  if (!submit)
    return result;

  // The records are built anew with URLs, as the local ones carry paths on this machine. Only this
  // batch is sent, not the papers merged in from the file, and a failure leaves the saved file in
  // place.
  std::list<RESULT_DATA> posted = RecordsOf(papers, kPageUrls, context.folders);
  result = g_NetwkServer->SubmitScanResults(message, context.ids, posted, false, context.single,
                                            false, true);
  AppLogger::Instance()->Log(kLogInfo, "%s [%d] NodeSave Net iError = %d", "NodeSave", __LINE__,
                             result);
  return result;
}
