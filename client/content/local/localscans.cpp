/*
 * Reads an exam's scans from the store, ranks them by subject and renders them as JSON for the web
 * page. SQL sets the order by course and scan, and a later sort puts the subject rank above it.
 */
#include "localscans.h"

#include <filehelpers.h>
#include <network/replyvalues.h>
#include <store/localdatabase.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <json/value.h>

namespace {

// The table order decides when a name holds several subjects, as the first match wins: one with
// both 物理 and 科学 ranks 97, not 90.
constexpr std::pair<const char *, int> kSubjectRanks[] = {
    {"语文", 100}, {"数学", 99}, {"英语", 98}, {"物理", 97},       {"化学", 96}, {"生物", 95},
    {"地理", 94},  {"历史", 93}, {"政治", 92}, {"道德与法治", 91}, {"科学", 90},
};

long long Number(const std::string &text) {
  try {
    return std::stoll(text);
  } catch (const std::exception &) {
    // Empty, non-numeric or out-of-range text counts as 0, so one odd cell does not fail the whole
    // listing.
    return 0;
  }
}

} // namespace

int SubjectOrder(const std::string &courseName) {
  for (const auto &[name, rank] : kSubjectRanks)
    if (courseName.find(name) != std::string::npos)
      return rank;
  return 0;
}

ScanQuery QueryLocalScans(const std::string &storePath, const std::string &examId,
                          const std::string &userId, bool administrator) {
  ScanQuery query;
  if (!IsFileReadable(storePath)) {
    query.result = -1;
    return query;
  }
  std::string sql = "SELECT id, user_name, user_id, exam_id, exam_name, course_id, course_name, "
                    "scan_amount, result_uploaded, tobe_uploaded FROM scans WHERE ";
  std::vector<SqlValue> params;
  if (!administrator) {
    // The placeholders are filled by position, so the user id must be added to the parameters
    // before the exam id.
    sql += "user_id = ? AND ";
    params.emplace_back(userId);
  }
  sql += "exam_id = ? ORDER BY course_id ASC, id DESC";
  params.emplace_back(examId);
  try {
    LocalDatabase db(storePath);
    for (const std::vector<std::string> &row : db.Query(sql, params)) {
      // The indexes follow the column order of the SELECT above; change both together.
      LocalScanRow scan{Number(row[0]),
                        row[1],
                        row[2],
                        row[3],
                        row[4],
                        row[5],
                        row[6],
                        static_cast<int>(Number(row[7])),
                        static_cast<int>(Number(row[8])),
                        static_cast<int>(Number(row[9])),
                        SubjectOrder(row[6])};
      query.rows.push_back(std::move(scan));
    }
  } catch (const std::exception &error) {
    // Rows read before the error are dropped, so no partial list is shown. The result stays 0
    // here, and a caller has to look at the error text as well.
    query.rows.clear();
    query.error = error.what();
    return query;
  }
  // The sort must be stable: courses with equal rank, such as all those at 0, keep the query's
  // order by course id and newest scan.
  std::stable_sort(
      query.rows.begin(), query.rows.end(),
      [](const LocalScanRow &a, const LocalScanRow &b) { return a.subjectRank > b.subjectRank; });
  return query;
}

std::string BuildScanRows(const std::vector<LocalScanRow> &rows) {
  // No rows give an empty text, not "[]".
  if (rows.empty())
    return std::string();
  Json::Value array(Json::arrayValue);
  for (const LocalScanRow &row : rows) {
    Json::Value item(Json::objectValue);
    item["scan_id"] = static_cast<Json::Int64>(row.scanId);
    item["suser_name"] = row.userName;
    item["suser_id"] = row.userId;
    item["sexam_id"] = row.examId;
    item["sexam_name"] = row.examName;
    item["scourse_id"] = row.courseId;
    item["scourse_name"] = row.courseName;
    item["scan_amount"] = row.scanAmount;
    item["result_uploaded"] = row.resultUploaded;
    item["tobe_uploaded"] = row.tobeUploaded;
    array.append(item);
  }
  return CompactJson(array);
}
