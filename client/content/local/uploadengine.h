// Sends one scan kept in the local store to the platform: the course check, the optional
// reset of its upload marks, then its papers in pages of 50: each paper's page images to
// object storage on a pool of 10 threads, their URLs into the store, and the results with
// their pages in one batch per paper category, marked as sent once the platform took them.
#pragma once

#include "failurelist.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

inline constexpr int kPapersPerPage = 50;
inline constexpr int kUploadThreads = 10;

inline constexpr char kImagesIncompleteText[] = "图片不全，检查是否误删";
inline constexpr char kScanNotFoundText[] = "未查询到识别记录";

// What one scan's upload keeps and shares with its tasks.
struct LocalUploadContext {
  std::int64_t scanId = 0;
  std::string examId;
  std::string courseId;
  std::string courseName;
  std::string storePath;
  std::string errorText; // the last error recorded for the scan
  UploadFailures *failures = nullptr;
  // A paper's key ("<recogs id>|<student number>") to the URLs uploaded in this page.
  std::map<std::string, std::vector<std::string>> urlMap;
  // Papers of this page whose images are incomplete or failed: they stay waiting.
  std::set<std::string> failedPapers;
  // Guards the URL map, the failed papers and the failure list while tasks run.
  std::mutex uploadLock;
};

// 0, or minus the length of the error text when one was recorded. Failures of courses and
// students go into the list. Once `stop` is set no further page of papers is started: what
// was sent stays sent and counted, the rest waits for the next upload.
int UploadScan(const std::string &storePath, std::int64_t scanId, UploadFailures &failures,
               bool reupload, const std::atomic<bool> *stop = nullptr);

// One paper (a recogs row as text members): 1 when its images went up before, 0 when they
// went up now, -1 images incomplete or refused (an empty file, a link), -2 the upload
// failed, -3 an exception.
int UploadPaperTask(LocalUploadContext &context, const Json::Value &row);
// Stores the URLs of the page's papers.
void SaveOnlineUrls(LocalUploadContext &context);
// Sends the rows' results and pages, one pair of batches per category 0 to 3.
void SubmitResultBatch(LocalUploadContext &context, const std::vector<Json::Value> &rows);
// Sends one category's pages and results and marks its papers as sent.
void MarkUploaded(LocalUploadContext &context, const Json::Value &results,
                  const std::vector<std::string> &studentNos, const std::vector<std::int64_t> &ids,
                  const Json::Value &paperPages);
