// Mark service: student papers and scan results. A posted scan result is kept per course and
// exam number ("scanResults", the latest post wins, stamped with "updated_at" in posting
// order), a posted page image per course, exam number and page ("studentPapers").
#include "fixturerows.h"
#include "routes.h"

#include <set>

namespace devserver {
namespace {

// Compares texts, so page 7 and page "7" are the same key, and a member missing on both sides
// counts as equal.
bool SameKey(const Json::Value &a, const Json::Value &b, std::initializer_list<const char *> keys) {
  for (const char *key : keys)
    if (FieldText(a[key]) != FieldText(b[key]))
      return false;
  return true;
}

// Rows of a batch must name their course and exam number (and page, for images).
bool WellFormed(const Json::Value &rows, bool images) {
  // An empty batch is refused too. Callers check the whole batch before storing, so one bad row
  // means that nothing is kept.
  if (!rows.isArray() || rows.empty())
    return false;
  for (const Json::Value &row : rows)
    if (!row.isObject() || !row["examCourseId"].isString() || !row["examNo"].isString() ||
        (images && (!row["pageNum"].isInt() || !row["url"].isString())))
      return false;
  return true;
}

// Replaces the rows of the same key, or appends.
void Upsert(Json::Value &stored, const Json::Value &row, std::initializer_list<const char *> keys) {
  // The first post finds no collection yet, so a null member becomes an array here.
  if (!stored.isArray())
    stored = Json::Value(Json::arrayValue);
  for (Json::Value &old : stored)
    if (SameKey(old, row, keys)) {
      // The new row takes the old one's place in the order and replaces it whole: members that
      // only the old row had are lost.
      old = row;
      return;
    }
  stored.append(row);
}

void CreateScanResults(ServiceState &state, const Json::Value &rows, httplib::Response &response) {
  if (!WellFormed(rows, false)) {
    SendEnvelope(response, 400, "识别结果格式错误");
    return;
  }
  state.WithData([&](Json::Value &data) {
    for (Json::Value row : rows) {
      // An unknown course gives null, and the row is then stored with a null "examId" rather than
      // refused.
      const Json::Value course =
          FirstRowWhere(data["courses"], "courseId", FieldText(row["examCourseId"]));
      row["examId"] = course["examId"];
      // The counter is kept in the data, so it goes on across batches: two rows posted first get 1
      // and 2, and the next batch starts at 3. A replaced row also gets a new number.
      const Json::UInt sequence =
          data["resultSequence"].isUInt() ? data["resultSequence"].asUInt() : 0;
      data["resultSequence"] = sequence + 1;
      row["updated_at"] = sequence + 1;
      Upsert(data["scanResults"], row, {"examCourseId", "examNo"});
    }
  });
  SendData(response, Json::Value());
}

void CreateStudentPapers(ServiceState &state, const Json::Value &rows,
                         httplib::Response &response) {
  if (!WellFormed(rows, true)) {
    SendEnvelope(response, 400, "图片信息格式错误");
    return;
  }
  // The page number is part of the key, so pages 1 and 2 of one paper stand side by side and
  // posting page 1 again replaces only that page.
  state.WithData([&](Json::Value &data) {
    for (const Json::Value &row : rows)
      Upsert(data["studentPapers"], row, {"examCourseId", "examNo", "pageNum"});
  });
  SendData(response, Json::Value());
}

// Answers with those posted numbers that already have a scan result for the course, in posted
// order and with repeats: "3", "1", "3" with only 3 stored gives "3", "3".
void CheckExist(ServiceState &state, const std::string &courseId, const Json::Value &numbers,
                httplib::Response &response) {
  if (!numbers.isArray()) {
    SendEnvelope(response, 400, "参数错误");
    return;
  }
  const Json::Value results = RowsWhere(state.DataMember("scanResults"), "examCourseId", courseId);
  // Collected once as texts, so each posted number needs one lookup and may be a string or an
  // integer.
  std::set<std::string> submitted;
  for (const Json::Value &row : results)
    submitted.insert(FieldText(row["examNo"]));
  Json::Value existing(Json::arrayValue);
  for (const Json::Value &number : numbers)
    if (submitted.count(FieldText(number)) != 0)
      existing.append(number);
  SendData(response, existing);
}

} // namespace

void AddPapersRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  PostWithToken(context, "/mark/api/scanner/create_scan_result_batch",
                [&state](const Json::Value &rows, const auto &, auto &response) {
                  CreateScanResults(state, rows, response);
                });
  PostWithToken(context, "/mark/api/scanner/create_student_papers_batch",
                [&state](const Json::Value &rows, const auto &, auto &response) {
                  CreateStudentPapers(state, rows, response);
                });
  // The course id is the last path segment, captured by the pattern as matches[1]; the body is the
  // list of exam numbers.
  PostWithToken(context, "/mark/api/scanner/check_exist/([^/]+)",
                [&state](const Json::Value &numbers, const auto &request, auto &response) {
                  CheckExist(state, request.matches[1].str(), numbers, response);
                });
}

} // namespace devserver
