// The list of local scans the local-upload page shows: one row per scans row of the exam,
// the signed-in user's own (every user's for an administrator), subjects in school order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LocalScanRow {
  std::int64_t scanId = 0;
  std::string userName;
  std::string userId;
  std::string examId;
  std::string examName;
  std::string courseId;
  std::string courseName;
  int scanAmount = 0;
  int resultUploaded = 0;
  int tobeUploaded = 0;
  int subjectRank = 0;
};

// The rank of the first subject name the course name contains: 语文 100 down to 科学 90;
// 0 for none.
int SubjectOrder(const std::string &courseName);

struct ScanQuery {
  int result = 0; // 0, or -1 when the store file cannot be read
  std::vector<LocalScanRow> rows;
  std::string error; // a store error while listing (rows then empty)
};

// The exam's scans, highest subject rank first, then by course id and newest scan first.
ScanQuery QueryLocalScans(const std::string &storePath, const std::string &examId,
                          const std::string &userId, bool administrator);

// The rows as compact JSON for the web page; the empty text for no rows.
std::string BuildScanRows(const std::vector<LocalScanRow> &rows);
