/*
 * Reads, deletes and writes one scan's rows in recogs, and moves the scan_amount and tobe_uploaded
 * counters of its scans row along with them. A caller first reads a row with SavedPapersOf, then
 * passes what it found to a writer. The uploaded flag decides which counters change, and the
 * presence of a target decides between insert and update. The writers don't read the row again, so
 * what the caller passes must still match the store.
 */
#include <store/savedpapers.h>

namespace {

// "?, ?, ..." for the count of values.
std::string Placeholders(std::size_t count) {
  std::string text;
  // A count of 3 gives "?, ?, ?". Only the count shapes the SQL text; the numbers themselves are
  // bound.
  for (std::size_t i = 0; i < count; ++i)
    text += i == 0 ? "?" : ", ?";
  return text;
}

// Values bind by position, so the scan id comes first, as its '?' stands before the IN list: scan
// 7 with "12" and "15" gives 7, "12", "15".
std::vector<SqlValue> ScanAndNumbers(std::int64_t scanId, const std::vector<std::string> &numbers) {
  std::vector<SqlValue> params{scanId};
  params.insert(params.end(), numbers.begin(), numbers.end());
  return params;
}

SqlValue StateValue(const std::optional<std::int64_t> &state) {
  return state ? SqlValue(*state) : SqlValue(nullptr);
}

} // namespace

std::vector<std::string> SavedNumbers(LocalDatabase &db, std::int64_t scanId,
                                      const std::vector<std::string> &numbers) {
  std::vector<std::string> saved;
  if (numbers.empty())
    return saved;
  // Each number takes one '?' and the scan id one more; a list beyond SQLite's limit on bound
  // values makes Query throw.
  const SqlRows rows =
      db.Query("SELECT student_no FROM recogs WHERE scan_id = ? AND student_no IN (" +
                   Placeholders(numbers.size()) + ")",
               ScanAndNumbers(scanId, numbers));
  for (const auto &row : rows)
    saved.push_back(row[0]);
  return saved;
}

std::vector<SavedPaper> SavedPapersOf(LocalDatabase &db, std::int64_t scanId,
                                      const std::vector<std::string> &numbers) {
  std::vector<SavedPaper> papers;
  if (numbers.empty())
    return papers;
  const SqlRows rows = db.Query("SELECT id, student_no, origin_image_1, origin_image_2, "
                                "result_upload, state, resultJSON FROM recogs WHERE scan_id = ? "
                                "AND student_no IN (" +
                                    Placeholders(numbers.size()) + ")",
                                ScanAndNumbers(scanId, numbers));
  for (const auto &row : rows) {
    // The indexes follow the SELECT's column order, so change both together.
    SavedPaper paper;
    paper.id = std::stoll(row[0]);
    paper.examNo = row[1];
    paper.image1 = row[2];
    paper.image2 = row[3];
    // NULL arrives as "", on which stoll would throw; NULL and any number but 1 count as not
    // uploaded.
    paper.uploaded = !row[4].empty() && std::stoll(row[4]) == 1;
    if (!row[5].empty())
      paper.state = std::stoll(row[5]);
    paper.resultJson = row[6];
    papers.push_back(std::move(paper));
  }
  return papers;
}

void DeleteSavedPaper(LocalDatabase &db, std::int64_t scanId, const std::string &examNo,
                      bool uploaded) {
  // The counters drop whether or not the DELETE matches a row, so the paper must exist.
  const std::string counters = uploaded ? "scan_amount = scan_amount - 1"
                                        : "scan_amount = scan_amount - 1, "
                                          "tobe_uploaded = tobe_uploaded - 1";
  // No transaction may be open on db here: a nested BEGIN fails, and that failure rolls back the
  // outer one.
  db.BeginTransaction();
  db.Exec(std::vector<SqlStatement>{
      {"DELETE FROM recogs WHERE scan_id = ? AND student_no = ?", {scanId, examNo}},
      {"UPDATE scans SET " + counters + ", update_time = datetime('now', 'localtime') WHERE id = ?",
       {scanId}}});
  db.Commit();
}

namespace {

// A paper's row under the moved paper's number: inserted, or written over the target.
// forgetUrls drops the target's uploaded page URLs (its pages are replaced).
void WritePaperRow(LocalDatabase &db, std::int64_t scanId, const SavedPaper &source,
                   const std::optional<SavedPaper> &target, const MovedPaper &moved,
                   bool forgetUrls) {
  std::vector<SqlStatement> statements;
  if (!target) {
    statements.push_back(
        {"INSERT INTO recogs (scan_id, student_no, student_name, classroom, origin_image_1, "
         "origin_image_2, state, resultJSON, update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
         "datetime('now', 'localtime'))",
         {scanId, moved.examNo, moved.name, moved.examRoom, source.image1, source.image2,
          StateValue(source.state), moved.resultJson}});
    statements.push_back({"UPDATE scans SET scan_amount = scan_amount + 1, tobe_uploaded = "
                          "tobe_uploaded + 1, update_time = datetime('now', 'localtime') "
                          "WHERE id = ?",
                          {scanId}});
  } else {
    // The row is found by target->id, so moved.examNo, name and examRoom go unused here. The
    // optional pieces hold no '?', which keeps the order of the values the same in every variant.
    statements.push_back(
        {std::string("UPDATE recogs SET ") + (target->uploaded ? "result_upload = 0, " : "") +
             "origin_image_1 = ?, origin_image_2 = ?, " +
             (forgetUrls ? "online_url_1 = NULL, online_url_2 = NULL, " : "") +
             "state = ?, resultJSON = "
             "?, update_time = datetime('now', 'localtime') WHERE id = ?",
         {source.image1, source.image2, StateValue(source.state), moved.resultJson, target->id}});
    // A target not yet uploaded is already counted. With 30 papers and 4 to upload, overwriting an
    // uploaded one gives 30 and 5, another leaves 30 and 4, and an insert gives 31 and 5.
    if (target->uploaded)
      statements.push_back({"UPDATE scans SET tobe_uploaded = tobe_uploaded + 1, update_time = "
                            "datetime('now', 'localtime') WHERE id = ?",
                            {scanId}});
  }
  db.BeginTransaction();
  db.Exec(statements);
  db.Commit();
}

} // namespace

void WriteMovedPaper(LocalDatabase &db, std::int64_t scanId, const SavedPaper &source,
                     const std::optional<SavedPaper> &target, const MovedPaper &moved) {
  WritePaperRow(db, scanId, source, target, moved, false);
}

void WriteScannedPaper(LocalDatabase &db, std::int64_t scanId, const SavedPaper &scanned,
                       const std::optional<SavedPaper> &existing, const MovedPaper &paper) {
  WritePaperRow(db, scanId, scanned, existing, paper, true);
}
