/*
 * Uploads a stored scan page by page, with images sent in parallel and everything else in
 * sequence. For each page UploadScan starts the image tasks, waits for them, has their URLs
 * stored, and then submits the results by category. The steps meet in a LocalUploadContext: tasks
 * fill urlMap and failedPapers under uploadLock, the later steps read them, and both are emptied
 * before the next page. A paper is marked as sent only after the platform has accepted its
 * batches, so a paper that fails earlier is picked up again by a later upload.
 */
#include "uploadengine.h"

#include <applogger.h>
#include <filehelpers.h>
#include <network/netwkserver.h>
#include <network/replyvalues.h>
#include <store/localdatabase.h>
#include <texthelpers.h>
#include <threadpool.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kCourseEnded = 50;
// Categories 0 to 3 index the groups array in SubmitResultBatch.
constexpr int kCategoryCount = 4;
// An SQL expression that is joined into the statement text. Bound as a parameter it would be
// stored as these characters instead of being evaluated.
constexpr char kNow[] = "datetime('now', 'localtime')";

// A const lookup of a missing key gives a null value, so missing and non-text members both read as
// empty.
std::string Member(const Json::Value &row, const char *key) {
  const Json::Value &value = row[key];
  return value.isString() ? value.asString() : std::string();
}

// Decimal text as the store gives it; text that does not begin with a number reads as 0.
std::int64_t Number(const std::string &text) {
  try {
    // Text after the digits is ignored, so "12abc" gives 12. A value beyond 64 bits throws and
    // also ends as 0.
    return std::stoll(text);
  } catch (const std::exception &) {
    return 0;
  }
}

// The result is an object even for unreadable text or a JSON array, so callers can look up members
// by name without a type check first.
Json::Value ParsedResult(const std::string &text) {
  std::optional<Json::Value> parsed = ParseJson(text);
  return parsed && parsed->isObject() ? *parsed : Json::Value(Json::objectValue);
}

// Why a page file that is there cannot go up as this paper's page (empty when it can): a
// file of 0 bytes (a write the program never finished) or a link, which could name any
// file of this PC. Nothing is followed: the link itself is looked at.
std::string PageFileRefusal(const std::string &path, int page) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  const std::string which = "第" + std::to_string(page) + "页图片";
  if (std::filesystem::is_symlink(status))
    return which + "是指向其他文件的链接";
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, error) == 0 &&
      !error)
    return which + "是空文件";
  // A missing file also ends here, being neither a link nor a regular file. UploadPaperTask
  // detects it afterwards with FileExists.
  return std::string();
}

// UploadPaperTask and SubmitResultBatch must build the same key to find each other's entries, and
// SaveOnlineUrls splits it again. The row id keeps two papers with the same student number apart.
std::string PaperKey(const Json::Value &row) {
  return Member(row, "id") + "|" + Member(row, "student_no");
}

void LogError(const std::string &text) {
  // The text is passed as an argument, not as the format, so a percent sign in an error message is
  // printed as it is.
  AppLogger::Instance()->Log(kLogError, "%s", text.c_str());
}

// Under the upload lock.
void AddStudentFailure(LocalUploadContext &context, const std::string &studentNo,
                       const Json::Value &result, const std::string &reason) {
  AddFailure(*context.failures, FormatFailureKey(context.courseId, studentNo),
             FormatFailureText(context.courseName, result, reason));
}

// Builds placeholders only; the ids themselves are bound as parameters. A count of 3 gives "?, ?,
// ?" and 0 gives an empty text.
std::string IdList(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i)
    list += i == 0 ? "?" : ", ?";
  return list;
}

struct ScanRow {
  std::string examId, courseId, courseName;
  std::int64_t amount = 0;
  int category = 0;
};

// Nothing when the row was not found (the course entry is added); throws on store errors.
std::optional<ScanRow> ReadScanRow(LocalUploadContext &context) {
  LocalDatabase db(context.storePath);
  const SqlRows rows = db.Query(
      "SELECT exam_id, course_id, course_name, scan_amount, iCategory FROM scans WHERE id = ?",
      {context.scanId});
  // The failure is filed under an empty name because the course is not known until the row has
  // been read.
  if (rows.size() != 1) {
    AddFailure(*context.failures, "", kScanNotFoundText);
    return std::nullopt;
  }
  return ScanRow{rows[0][0], rows[0][1], rows[0][2], Number(rows[0][3]),
                 static_cast<int>(Number(rows[0][4]))};
}

// Both updates share one transaction, so the papers' marks and the scan's waiting count change
// together. The stored image URLs are kept, so a re-upload sends the results again but not images
// that already have a URL.
void ResetUploadMarks(const LocalUploadContext &context) {
  LocalDatabase db(context.storePath);
  db.BeginTransaction();
  db.Exec(std::vector<SqlStatement>{
      {std::string("UPDATE recogs SET result_upload = 0, update_time = ") + kNow +
           " WHERE scan_id = ?",
       {context.scanId}},
      {std::string("UPDATE scans SET tobe_uploaded = scan_amount, update_time = ") + kNow +
           " WHERE id = ?",
       {context.scanId}}});
  db.Commit();
}

// Counts bytes, not characters: "abc" gives -3. An empty text gives 0, the same value as a run
// without an error.
int MinusLength(const std::string &text) { return -static_cast<int>(text.size()); }

} // namespace

int UploadScan(const std::string &storePath, std::int64_t scanId, UploadFailures &failures,
               bool reupload, const std::atomic<bool> *stop) {
  LocalUploadContext context;
  context.scanId = scanId;
  context.storePath = storePath;
  context.failures = &failures;

  std::optional<ScanRow> scan;
  // A store error is logged and gives a negative return. A row that is not found gives 0, with its
  // entry in the failure list.
  try {
    scan = ReadScanRow(context);
  } catch (const std::exception &error) {
    context.errorText = std::string(kScanNotFoundText) + ": " + error.what();
    LogError(context.errorText);
    return MinusLength(context.errorText);
  }
  if (!scan)
    return 0;
  context.examId = scan->examId;
  context.courseId = scan->courseId;
  context.courseName = scan->courseName;

  int status = 0;
  std::string message;
  if (g_NetwkServer->ListTemplateEditCourses(
          message, context.examId, GetColonPart(context.courseId, scan->category), status) < 0) {
    LogError("course check of " + context.courseName + ": " + message);
    AddFailure(failures, context.courseName, message);
    return MinusLength(message);
  }
  // Tested before the reset below, so a course whose marking has ended keeps its upload marks.
  if (status == kCourseEnded) {
    AddFailure(failures, context.courseName, kMarkingEndedText);
    return 0;
  }

  // Must finish before the first page is sent, or it would clear marks that MarkUploaded sets
  // during this run.
  if (reupload) {
    try {
      ResetUploadMarks(context);
    } catch (const std::exception &error) {
      AddFailure(failures, context.courseName,
                 std::string("重置识别结果统计失败：") + error.what());
      return 0;
    }
  }

  // Rounds up: 120 papers give (120 + 49) / 50 = 3 pages, and 0 papers give none.
  const std::int64_t pages = (scan->amount + kPapersPerPage - 1) / kPapersPerPage;
  // Declared after the context, so it is destroyed first, while the context its tasks refer to
  // still exists.
  ThreadPool pool(kUploadThreads);
  for (std::int64_t page = 0; page < pages && !(stop && *stop); ++page) {
    Json::Value rows;
    try {
      LocalDatabase db(storePath);
      // The last page reads only up to the scan amount: rows beyond it are never read.
      const std::int64_t offset = page * kPapersPerPage;
      // With 120 papers the third page has offset 100 and limit min(50, 20) = 20.
      const std::int64_t limit = std::min<std::int64_t>(kPapersPerPage, scan->amount - offset);
      // Papers already sent are read as well. Filtering them out here would shift the offsets as
      // earlier pages are marked, and waiting papers would be skipped.
      rows = db.QueryJson("SELECT * FROM recogs WHERE scan_id = ? ORDER BY id ASC LIMIT ? OFFSET ?",
                          {scanId, limit, offset});
    } catch (const std::exception &error) {
      context.errorText = std::string("分批查询识别记录失败: ") + error.what();
      LogError(context.errorText);
      // Ends the loop but keeps what earlier pages sent; the recorded error text sets the return
      // value below.
      break;
    }
    if (!rows.isArray())
      break; // no rows beyond this page either

    // The tasks hold references to elements of rows, so all of them must finish before this pass
    // of the loop ends. Their return codes are not read: the outcome reaches the later steps
    // through urlMap and failedPapers.
    std::vector<std::future<int>> tasks;
    for (const Json::Value &row : rows)
      tasks.push_back(pool.Enqueue([&context, &row] { return UploadPaperTask(context, row); }));
    for (std::future<int> &task : tasks)
      task.wait();
    pool.Enqueue([&context] { SaveOnlineUrls(context); }).wait();

    std::vector<Json::Value> waiting;
    for (const Json::Value &row : rows)
      if (reupload || Number(Member(row, "result_upload")) == 0)
        waiting.push_back(row);
    SubmitResultBatch(context, waiting);
    // No task is running at this point, so the lock is not taken. Entries left here would be
    // written to the store again with the next page.
    context.urlMap.clear();
    context.failedPapers.clear();
  }
  return MinusLength(context.errorText);
}

// Runs on a pool thread, several at once. It reports through the context: a paper ends up in
// urlMap or in failedPapers, or in neither when its images went up before.
int UploadPaperTask(LocalUploadContext &context, const Json::Value &row) {
  const std::string studentNo = Member(row, "student_no");
  const std::string key = PaperKey(row);
  // Nothing is added to urlMap in this case; SubmitResultBatch takes the URLs from the row itself.
  if (!Member(row, "online_url_1").empty())
    return 1;
  const Json::Value result = ParsedResult(Member(row, "resultJSON"));
  // Takes the upload lock itself, so it must not be called while this thread holds it: std::mutex
  // is not recursive.
  auto fail = [&](const std::string &reason, int code) {
    std::lock_guard lock(context.uploadLock);
    context.failedPapers.insert(key);
    AddStudentFailure(context, studentNo, result, reason);
    return code;
  };
  try {
    const bool single = result["isSingle"].isBool() && result["isSingle"].asBool();
    // An unreadable isAbsent does not compare equal to 1, so the paper counts as present and needs
    // its images.
    const bool absent = JsonIntegerAs<int>(result["isAbsent"]) == 1;
    std::vector<std::string> files;
    const std::string first = Member(row, "origin_image_1");
    const std::string second = Member(row, "origin_image_2");
    for (int page = 1; page <= (single ? 1 : 2); ++page) {
      const std::string &path = page == 1 ? first : second;
      if (path.empty())
        continue;
      if (const std::string refusal = PageFileRefusal(path, page); !refusal.empty())
        return fail(refusal, -1);
    }
    if (!first.empty() && FileExists(first))
      files.push_back(first);
    if (!second.empty() && FileExists(second) && !single)
      files.push_back(second);
    // A single-page paper needs its first image and a two-page paper needs both. An absent paper
    // passes with any number of files, even none.
    if (!((!files.empty() && (single || files.size() == 2)) || absent))
      return fail(kImagesIncompleteText, -1);

    std::string urls[2];
    std::string message;
    if (g_NetwkServer->UploadPaperImages(message, result, files, context.examId, context.courseId,
                                         urls) < 0)
      return fail(message, -2);
    std::vector<std::string> uploaded;
    for (const std::string &url : urls)
      if (!url.empty())
        uploaded.push_back(url);
    // Taken only after the network call, so that uploads run side by side. An absent paper may
    // store an empty list here, which SaveOnlineUrls passes over.
    std::lock_guard lock(context.uploadLock);
    context.urlMap[key] = std::move(uploaded);
    return 0;
  } catch (const std::exception &error) {
    // Leaving the try block has already released the lock_guard above, so fail can lock the same
    // mutex.
    return fail(error.what(), -3);
  }
}

// Each paper gets its own statement, so one that cannot be stored does not hold back the others.
// The lock is held throughout, as adding a failure requires.
void SaveOnlineUrls(LocalUploadContext &context) {
  std::lock_guard lock(context.uploadLock);
  for (const auto &[key, urls] : context.urlMap) {
    if (urls.empty())
      continue;
    // The key "12|0345" gives row id 12 and student number "0345"; the number is needed only to
    // name the failure.
    const std::vector<std::string> parts = SplitString(key, '|');
    const std::int64_t id = parts.empty() ? 0 : Number(parts[0]);
    const std::string studentNo = parts.size() > 1 ? parts[1] : std::string();
    // Parameters are bound by position: first URL, second URL if there is one, then the row id.
    // The text and the parameters must grow in the same order.
    SqlStatement update{"UPDATE recogs SET online_url_1 = ?, ", {urls[0]}};
    if (urls.size() > 1) {
      update.sql += "online_url_2 = ?, ";
      update.params.emplace_back(urls[1]);
    }
    update.sql += std::string("update_time = ") + kNow + " WHERE id = ?";
    update.params.emplace_back(id);
    try {
      LocalDatabase db(context.storePath);
      db.Exec(std::vector<SqlStatement>{update});
    } catch (const std::exception &error) {
      // The URLs still serve this page's batch; the next upload puts the images again.
      AddFailure(*context.failures, FormatFailureKey(context.courseId, studentNo),
                 std::string("更新数据库URL失败: ") + error.what());
    }
  }
}

void SubmitResultBatch(LocalUploadContext &context, const std::vector<Json::Value> &rows) {
  // Entry i of results, studentNos and ids belongs to the same paper, and MarkUploaded relies on
  // that. The pages list is not parallel: a paper adds none, one or two entries.
  struct Group {
    Json::Value results{Json::arrayValue};
    std::vector<std::string> studentNos;
    std::vector<std::int64_t> ids;
    Json::Value pages{Json::arrayValue};
  };
  Group groups[kCategoryCount];
  for (const Json::Value &row : rows) {
    const std::string key = PaperKey(row);
    // Incomplete or failed images: the paper stays waiting, with its entry in the list.
    if (context.failedPapers.count(key) != 0)
      continue;
    const Json::Value result = ParsedResult(Member(row, "resultJSON"));
    // A missing category counts as 0. The range test below keeps the value valid as an index into
    // groups.
    const int category = JsonIntegerAs<int>(result["nCategory"]).value_or(0);
    if (category < 0 || category >= kCategoryCount)
      continue;
    std::string urls[2] = {Member(row, "online_url_1"), Member(row, "online_url_2")};
    // The rows were read before this page's images went up, so their URL columns can be empty
    // while the map holds the new URLs. A URL already in the row takes precedence.
    if (auto found = context.urlMap.find(key); found != context.urlMap.end()) {
      const std::vector<std::string> &uploaded = found->second;
      if (urls[0].empty() && !uploaded.empty())
        urls[0] = uploaded[0];
      if (urls[1].empty() && uploaded.size() > 1)
        urls[1] = uploaded[1];
    }
    Group &group = groups[category];
    const std::string studentNo = Member(row, "student_no");
    if (!urls[0].empty())
      for (int page = 0; page < 2 && !urls[page].empty(); ++page) {
        Json::Value entry(Json::objectValue);
        entry["examId"] = context.examId;
        entry["examCourseId"] = result["examCourseId"];
        entry["paperTemplateId"] = result["paperTemplateId"];
        entry["examNo"] = studentNo;
        entry["pageNum"] = page + 1;
        entry["volumeType"] = result["volumeType"];
        entry["unit"] = "byte";
        entry["url"] = urls[page];
        group.pages.append(entry);
      }
    group.results.append(result);
    group.studentNos.push_back(studentNo);
    group.ids.push_back(Number(Member(row, "id")));
  }
  // Each category is sent separately, so a refusal of one does not stop the others.
  for (Group &group : groups)
    if (!group.results.empty())
      MarkUploaded(context, group.results, group.studentNos, group.ids, group.pages);
}

// The order is pages, results, then local marks. A refusal at either platform call returns before
// the marks, so the papers stay waiting.
void MarkUploaded(LocalUploadContext &context, const Json::Value &results,
                  const std::vector<std::string> &studentNos, const std::vector<std::int64_t> &ids,
                  const Json::Value &paperPages) {
  // Gives each paper of the group its own entry, because a refused batch does not tell which paper
  // was at fault.
  auto failAll = [&](const std::string &reason) {
    for (Json::ArrayIndex i = 0; i < results.size() && i < studentNos.size(); ++i)
      AddStudentFailure(context, studentNos[i], results[i], reason);
  };
  std::string message;
  // A group of papers without pages (absent papers without template pages) has no papers
  // batch: the platform refuses an empty one.
  if (!paperPages.empty()) {
    Json::Value pages = paperPages;
    if (g_NetwkServer->CreateStudentPapersBatch(message, pages) < 0) {
      failAll(message);
      return;
    }
  }
  Json::Value sent = results;
  if (g_NetwkServer->CreateScanResultBatch(message, sent) < 0) {
    failAll(message);
    return;
  }
  const auto count = static_cast<std::int64_t>(ids.size());
  SqlStatement marks{std::string("UPDATE recogs SET result_upload = 1, update_time = ") + kNow +
                         " WHERE id IN (" + IdList(ids.size()) + ")",
                     {}};
  for (std::int64_t id : ids)
    marks.params.emplace_back(id);
  // The counters change by the size of this batch, so several categories and pages add up. A batch
  // of 3 turns 10 sent and 40 waiting into 13 and 37.
  const SqlStatement counters{
      std::string("UPDATE scans SET result_uploaded = result_uploaded + ?, tobe_uploaded = "
                  "tobe_uploaded - ?, update_time = ") +
          kNow + " WHERE id = ?",
      {count, count, context.scanId}};
  // Marks and counters are committed together. If this fails, the platform already has the results
  // but the papers stay unmarked, so a later upload sends them again.
  try {
    LocalDatabase db(context.storePath);
    db.BeginTransaction();
    db.Exec(std::vector<SqlStatement>{marks, counters});
    db.Commit();
  } catch (const std::exception &error) {
    context.errorText = std::string("更新recogs表失败: ") + error.what();
    LogError(context.errorText);
    failAll(context.errorText);
  }
}
