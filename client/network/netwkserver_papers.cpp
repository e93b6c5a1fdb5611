// Student papers and scan results: the batches that hand scanned papers to the platform, the
// page uploads before them, and which exam numbers already have a paper.
#include "netwkserver.h"
#include "percentencode.h"
#include "replyvalues.h"
#include "texthelpers.h"

#include <array>
#include <set>

namespace {

constexpr char kStudentPapersPath[] = "/api/scanner/create_student_papers_batch";
constexpr char kScanResultsPath[] = "/api/scanner/create_scan_result_batch";
constexpr char kResultsFailedText[] = "上传识别结果失败";
constexpr char kResultsFailedText2[] = "上传识别结果失败 ";
constexpr char kPaperUrlsFailedText[] = "上传图片URL失败 ";
constexpr char kStorageFailedText[] = "上传图片至OSS失败 ";
constexpr char kNoRoomText[] = "未关联考场";
constexpr int kInvalidData = -13;
constexpr int kInvalidParameter = -87;
// A paper has a front and a back page at most.
constexpr std::size_t kPageSlots = 2;

// The fields every student-paper row of one paper shares.
struct PaperIds {
  std::string examId;
  std::string examCourseId;
  std::string paperTemplateId;
  std::string examNo;
  std::string volumeType;
};

// Builds the part all student-paper rows have in common. It returns a fresh object, so
// ScannedPageRow, TemplatePageRow and the upload methods can each add their url and image details
// without touching one another's rows.
Json::Value StudentPaperRow(const PaperIds &ids, int pageNum) {
  Json::Value row(Json::objectValue);
  row["examId"] = ids.examId;
  row["examCourseId"] = ids.examCourseId;
  row["paperTemplateId"] = ids.paperTemplateId;
  row["examNo"] = ids.examNo;
  row["pageNum"] = pageNum;
  row["volumeType"] = ids.volumeType;
  // The unit goes out on every row, even on those that carry no size, such as the ones
  // UploadStudentPapers builds.
  row["unit"] = "byte";
  return row;
}

// A scanned page image, with its size.
Json::Value ScannedPageRow(const PaperIds &ids, const _PAGE_IMAGE &page) {
  Json::Value row = StudentPaperRow(ids, page.pageNum);
  row["width"] = page.width;
  row["height"] = page.height;
  row["md5"] = page.md5;
  row["size"] = page.size;
  row["suffix"] = page.suffix;
  row["url"] = page.url;
  return row;
}

// A template's blank page standing in for a page that was not scanned.
Json::Value TemplatePageRow(const PaperIds &ids, const _PAGE_IMAGE &page) {
  Json::Value row = StudentPaperRow(ids, page.pageNum);
  row["md5"] = page.md5;
  row["suffix"] = page.suffix;
  row["url"] = page.url;
  return row;
}

// Turns one paper into the row the scan-result batch takes. `courseId` and `templateId` are those
// of the paper's category; the paper's own ids replace them only as a pair, so a row never mixes
// one course with the other's template. With courseId "10", a paper holding course "12" and
// template "7" sends 12 and 7; if its template is empty, the row falls back to "10" and
// `templateId`.
Json::Value ScanResultRow(const RESULT_DATA &paper, const std::string &courseId,
                          const std::string &templateId) {
  // Exactly 1 marks an added paper. Its name, room, seat and class go out empty, whatever the
  // paper holds.
  const bool added = paper.isAdd == 1;
  const bool ownCourse = !paper.examCourseId.empty() && !paper.paperTemplateId.empty() &&
                         paper.examCourseId != courseId;
  Json::Value row(Json::objectValue);
  row["examCourseId"] = ownCourse ? paper.examCourseId : courseId;
  row["paperTemplateId"] = ownCourse ? paper.paperTemplateId : templateId;
  row["isAdd"] = added;
  row["examNo"] = paper.examNo;
  row["name"] = added ? std::string() : paper.name;
  row["schoolId"] = paper.schoolId;
  // The room text may be the placeholder shown for a paper without a room; it is replaced by an
  // empty text so that it does not go out as a room name.
  row["examRoom"] = added || paper.examRoom == kNoRoomText ? std::string() : paper.examRoom;
  row["seatNo"] = added ? std::string() : paper.seatNo;
  row["volumeType"] = paper.volumeType;
  row["isAbsent"] = paper.isAbsent;
  row["isOffender"] = paper.isOffender;
  row["objectiveAnswerStr"] = paper.objectiveAnswerStr;
  row["chooseQuestionNo"] = paper.chooseQuestionNo;
  row["originalValue"] = paper.originalValue;
  row["originalChooseValue"] = paper.originalChooseValue;
  row["status"] = paper.status;
  row["scanPlace"] = paper.scanPlace;
  row["scanAccountId"] = paper.scanAccountId;
  row["scanAccountName"] = paper.scanAccountName;
  row["classId"] = added ? std::string() : paper.classId;
  return row;
}

// The question indexes that already have an entry "index:..." in a comma-separated text.
std::set<std::string> EntryIndexes(const std::string &text) {
  // Walks the text from comma to comma and keeps what stands before each colon. "1:A,2:#," gives
  // {"1", "2"}: the entries end at 3 and 7, and start then reaches 8, the size, which ends the
  // loop. Entries without a colon are skipped.
  std::set<std::string> indexes;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    // The last entry may lack a trailing comma; it then runs to the end of the text, and start
    // moves past the size, which ends the loop.
    if (end == std::string::npos)
      end = text.size();
    const std::string entry = text.substr(start, end - start);
    if (const auto colon = entry.find(':'); colon != std::string::npos)
      indexes.insert(entry.substr(0, colon));
    start = end + 1;
  }
  return indexes;
}

// A paper without images gets an unanswered entry for every choice area of the template's
// first two pages; entries it already holds (a retried submission) are not added again.
void AddBlankAnswers(RESULT_DATA &paper, const std::string &config) {
  // A template text that cannot be read, or that is not an array of pages, leaves the paper as it
  // is.
  const auto pages = ParseJson(config);
  if (!pages || !pages->isArray())
    return;
  // The two texts are checked separately because one may hold an entry that the other lacks. With
  // answers "1:A,", an empty original value and a choice of index 1, the answer stays and only
  // "1:&0," is added to the original value.
  const std::set<std::string> answered = EntryIndexes(paper.objectiveAnswerStr);
  const std::set<std::string> original = EntryIndexes(paper.originalValue);
  for (Json::ArrayIndex p = 0; p < pages->size() && p < 2; ++p) {
    const Json::Value *choices = ReplyMember((*pages)[p], "choice");
    if (choices == nullptr || !choices->isArray() || choices->empty())
      continue;
    for (const Json::Value &choice : *choices) {
      const Json::Value *index = ReplyMember(choice, "index");
      // An index that is missing or not an unsigned number counts as 0.
      const std::string number =
          std::to_string(index != nullptr && index->isUInt() ? index->asUInt() : 0u);
      if (answered.count(number) == 0)
        paper.objectiveAnswerStr += number + ":#,";
      if (original.count(number) == 0)
        paper.originalValue += number + ":&0,";
    }
  }
}

// Which of the three lists a paper goes to: 0 neither, 1 arts, 2 science.
std::size_t CategoryList(int category) {
  // The result indexes the arrays of three in SubmitScanResults, so any other category, such as 3
  // or -1, must fall to 0 to stay in range.
  return category == 1 || category == 2 ? static_cast<std::size_t>(category) : 0;
}

// Text never counts as true, not even "true" or "1"; among numbers only zero is false.
bool TruthOf(const Json::Value &value) {
  if (value.isBool())
    return value.asBool();
  return value.isNumeric() && value.asDouble() != 0;
}

// The last page that names `isSingle` decides; a page without it, or with a value that is
// neither a switch nor a number, clears the switch.
bool SingleSided(const std::string &config) {
  // Each page overwrites the result of the one before: [{"isSingle": true}, {}] gives false,
  // because the second page does not name the switch. A text that cannot be read also gives false,
  // meaning two-sided.
  bool single = false;
  if (const auto pages = ParseJson(config); pages && pages->isArray())
    for (const Json::Value &page : *pages) {
      const Json::Value *flag = ReplyMember(page, "isSingle");
      single = flag != nullptr && TruthOf(*flag);
    }
  return single;
}

// A member that yields no id text becomes an empty string, so the rows still carry the key.
std::string TextMember(const Json::Value &value, const char *key) {
  return ReplyIdText(value, key).value_or(std::string());
}

// A paper that does not say `isSingle` is taken as two-sided.
std::size_t PagesOf(const Json::Value &paper) {
  const Json::Value *single = ReplyMember(paper, "isSingle");
  return single != nullptr && TruthOf(*single) ? 1 : kPageSlots;
}

// The URL slots a paper with `given` files takes from the template's blank pages: only the
// pages that were not given, the back only when the template has one.
std::vector<std::pair<std::size_t, std::string>> BlankSlots(const Json::Value &paper,
                                                            std::size_t given) {
  // With one given file, a two-sided paper and a second template page "b", the result is {1, "b"};
  // with two files it is empty. UploadPaperImages and UploadStudentPapers both call this with the
  // same file count, which keeps the returned URLs and the posted rows in step.
  std::vector<std::pair<std::size_t, std::string>> slots;
  for (std::size_t slot = given; slot < PagesOf(paper); ++slot) {
    const std::string blank = TextMember(paper, slot == 0 ? "template_url_1" : "template_url_2");
    // The front slot is listed even when its address is empty, while an empty back is left out.
    if (slot == 0 || !blank.empty())
      slots.emplace_back(slot, blank);
  }
  return slots;
}

// The values are assigned by position, so their order must follow the fields of PaperIds; all are
// strings, and the compiler would not notice a swap.
PaperIds IdsOfPaper(const Json::Value &paper, const std::string &examId) {
  return {examId, TextMember(paper, "examCourseId"), TextMember(paper, "paperTemplateId"),
          TextMember(paper, "examNo"), TextMember(paper, "volumeType")};
}

} // namespace

// `body` is both the request and the reply: what the caller puts in is sent, and on success the
// reply's array stands in its place.
int NetwkServer::CheckExist(std::string &errorText, const char *examCourseId, Json::Value &body) {
  // A null pointer must not reach the string constructor, so it becomes an empty id.
  const std::string id = examCourseId == nullptr ? "" : examCourseId;
  const int result =
      Request(errorText, body, MarkUrl("/api/scanner/check_exist/" + PercentEncoded(id)),
              kRequestPost, false, true);
  if (result < 0)
    return result;
  // A reply of another shape counts as a failure, so a caller that gets a non-negative result can
  // walk `body` as an array.
  if (!body.isArray()) {
    errorText = kInvalidJsonText;
    return -1;
  }
  return result;
}

// Any failure is reported with one fixed text, which replaces whatever Request left in
// `errorText`. Request also uses `rows` for the reply, so callers should not expect their rows
// back.
int NetwkServer::CreateScanResultBatch(std::string &errorText, Json::Value &rows) {
  const int result = Request(errorText, rows, MarkUrl(kScanResultsPath), kRequestPost, false, true);
  if (result < 0)
    errorText = kResultsFailedText;
  return result;
}

// Takes a single row as JSON text and wraps it in an array, because the endpoint takes a list of
// rows. Text that does not parse is refused before any request is made.
int NetwkServer::CreateScanResultBatch2(std::string &errorText, std::string rowText) {
  const auto row = ParseJson(rowText);
  if (!row) {
    errorText = kResultsFailedText2;
    return kInvalidData;
  }
  Json::Value rows(Json::arrayValue);
  rows.append(*row);
  const int result = Request(errorText, rows, MarkUrl(kScanResultsPath), kRequestPost, false, true);
  if (result < 0)
    errorText = kResultsFailedText2;
  return result;
}

// Sorts the papers by category into three image lists and three result lists, then either returns
// them as text or posts them. examIds holds the exam id, then the course and template texts from
// which GetColonPart2 picks the part for each category. The caller's papers are changed on the
// way: empty school ids and blank answers are filled in. A failed request ends the call at once,
// and batches posted before it are not taken back.
int NetwkServer::SubmitScanResults(std::string &errorOrText, const std::string examIds[3],
                                   std::list<RESULT_DATA> &papers, bool localOnly, bool frontOnly,
                                   bool templateForBlank, bool templateForBlank2) {
  // The names stand at the index CategoryList returns, so both arrays must keep that order.
  static constexpr std::array<const char *, 3> kImageLists{"image", "image1", "image2"};
  static constexpr std::array<const char *, 3> kResultLists{"result", "result1", "result2"};
  std::array<Json::Value, 3> images{Json::Value(Json::arrayValue), Json::Value(Json::arrayValue),
                                    Json::Value(Json::arrayValue)};
  // Copied while all three lists are still empty, so this only sets up three more empty arrays.
  std::array<Json::Value, 3> results = images;
  const bool templateStep = templateForBlank || templateForBlank2;

  for (RESULT_DATA &paper : papers) {
    const std::string courseId = GetColonPart2(examIds[1], paper.nCategory);
    const std::string templateId = GetColonPart2(examIds[2], paper.nCategory);
    // This must come before ScanResultRow, which copies the school id into the row.
    if (paper.schoolId.empty())
      paper.schoolId = "-1";
    const bool blankPaper = templateStep && paper.images.empty();
    if (blankPaper) {
      std::string config;
      std::list<_PAGE_IMAGE> attachments;
      std::string ignored;
      // The blank answers must be in place before ScanResultRow copies the answer texts. A failed
      // lookup is passed over here because the second lookup below ends the call when it fails.
      if (GetPaperTemplate(ignored, templateId.c_str(), &config, &attachments) >= 0)
        AddBlankAnswers(paper, config);
    }
    const std::size_t list = CategoryList(paper.nCategory);
    results[list].append(ScanResultRow(paper, courseId, templateId));

    const PaperIds ids{examIds[0], courseId, templateId, paper.examNo, paper.volumeType};
    // Images alternate front and back, so with frontOnly a paper of four images sends those at 0
    // and 2.
    for (std::size_t k = 0; k < paper.images.size(); ++k)
      if (!frontOnly || k % 2 == 0)
        images[list].append(ScannedPageRow(ids, paper.images[k]));

    if (blankPaper) {
      std::string config;
      std::list<_PAGE_IMAGE> attachments;
      // Without the template's pages the paper would reach the platform incomplete.
      if (const int lookup =
              GetPaperTemplate(errorOrText, templateId.c_str(), &config, &attachments);
          lookup < 0)
        return lookup;
      const bool single = SingleSided(config);
      std::size_t taken = 0;
      // Two template pages are taken at most, and only one when frontOnly is set or the template
      // is single-sided; three attachments on a two-sided template give two rows.
      for (const _PAGE_IMAGE &page : attachments) {
        if (taken == kPageSlots || (taken == 1 && (frontOnly || single)))
          break;
        images[0].append(TemplatePageRow(ids, page));
        ++taken;
      }
    }
  }

  // No batch is posted in this mode; the text with all six lists, empty ones included, is returned
  // through `errorOrText`. Template lookups and changes to the papers have already happened by
  // now.
  if (localOnly) {
    Json::Value text(Json::objectValue);
    for (std::size_t i = 0; i < 3; ++i) {
      text[kImageLists[i]] = images[i];
      text[kResultLists[i]] = results[i];
    }
    errorOrText = CompactJson(text);
    return 0;
  }

  int result = 0;
  // The order inside the braces is the order of sending: all page lists go out before the first
  // result list.
  for (const auto &[lists, path] :
       {std::pair{&images, kStudentPapersPath}, std::pair{&results, kScanResultsPath}})
    for (const Json::Value &rows : *lists) {
      if (rows.empty())
        continue;
      // Request writes its reply into the body, so it gets a copy and the prepared list stays
      // intact.
      Json::Value body = rows;
      result = Request(errorOrText, body, MarkUrl(path), kRequestPost, false, true);
      if (result < 0)
        return result;
    }
  return result;
}

// Stores the given files in order, so file i fills urls[i], then fills the remaining slots from
// the template's blank pages. `urls` must have room for two entries. After a failed upload, the
// addresses of earlier files remain in `urls`.
int NetwkServer::UploadPaperImages(std::string &errorText, const Json::Value &paper,
                                   std::vector<std::string> files, std::string folder1,
                                   std::string folder2, std::string urls[2]) {
  // There are two URL slots: more files than pages of a sheet cannot be stored.
  if (files.size() > kPageSlots) {
    errorText = kStorageFailedText;
    return kInvalidParameter;
  }
  int result = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    result = UploadImageFile(files[i].c_str(), folder1, folder2, &urls[i]);
    if (result < 0) {
      errorText = kStorageFailedText;
      return result;
    }
  }
  for (const auto &[slot, url] : BlankSlots(paper, files.size()))
    urls[slot] = url;
  return result;
}

// Uploads the images first and posts their page rows only when all of them were stored. The exam
// id also serves as the first folder of the images.
int NetwkServer::UploadStudentPapers(std::string &errorText, const Json::Value &paper,
                                     std::vector<std::string> files, std::string examId,
                                     std::string folder2, std::string urls[2]) {
  // The count must be read before the files are moved into UploadPaperImages, since a moved-from
  // vector no longer has a dependable size.
  const std::size_t uploaded = files.size();
  const int result = UploadPaperImages(errorText, paper, std::move(files), examId, folder2, urls);
  if (result < 0)
    return result;
  const PaperIds ids = IdsOfPaper(paper, examId);
  Json::Value rows(Json::arrayValue);
  // Slots count from 0 and page numbers from 1, so urls[0] becomes page 1.
  for (std::size_t slot = 0; slot < uploaded; ++slot) {
    Json::Value row = StudentPaperRow(ids, static_cast<int>(slot) + 1);
    row["url"] = urls[slot];
    rows.append(row);
  }
  for (const auto &[slot, url] : BlankSlots(paper, uploaded)) {
    Json::Value row = StudentPaperRow(ids, static_cast<int>(slot) + 1);
    row["url"] = url;
    rows.append(row);
  }
  if (rows.empty())
    return result;
  const int posted =
      Request(errorText, rows, MarkUrl(kStudentPapersPath), kRequestPost, false, true);
  if (posted < 0)
    errorText = kPaperUrlsFailedText;
  return posted;
}

// Does the work of UploadStudentPapers for a paper given as JSON text. `singleSided` overrides any
// `isSingle` in the text and so decides whether a blank back page is added. The text must hold an
// object, since a member is set on it.
int NetwkServer::UploadStudentPapers2(std::string &errorText, std::string paperText,
                                      std::vector<std::string> files, std::string examId,
                                      std::string folder2, std::string urls[2], bool singleSided) {
  auto paper = ParseJson(paperText);
  if (!paper || !paper->isObject()) {
    errorText = kInvalidJsonText;
    return kInvalidData;
  }
  (*paper)["isSingle"] = singleSided;
  return UploadStudentPapers(errorText, *paper, std::move(files), std::move(examId),
                             std::move(folder2), urls);
}

int NetwkServer::CreateStudentPapersBatch(std::string &errorText, Json::Value &rows) {
  const int result =
      Request(errorText, rows, MarkUrl(kStudentPapersPath), kRequestPost, false, true);
  if (result < 0)
    errorText = kPaperUrlsFailedText;
  return result;
}

// Posts rows for addresses that already exist, without uploading anything. The page number follows
// the position in `urls`, so the order matters; the unnamed text is not used. Without addresses no
// request is made and the result is 0.
int NetwkServer::CreateStudentPapersBatch2(std::string &errorText, const Json::Value &paper,
                                           std::string examId, std::string,
                                           std::vector<std::string> urls) {
  const PaperIds ids = IdsOfPaper(paper, examId);
  Json::Value rows(Json::arrayValue);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    Json::Value row = StudentPaperRow(ids, static_cast<int>(i) + 1);
    row["url"] = urls[i];
    rows.append(row);
  }
  if (rows.empty())
    return 0;
  return CreateStudentPapersBatch(errorText, rows);
}
