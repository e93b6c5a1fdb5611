// Exams, courses, templates and answer keys.
#include "netwkserver.h"
#include "percentencode.h"
#include "replyvalues.h"
#include "settings.h"
#include "standardanswer.h"

#include <cstdint>

namespace {

// Lists exams and courses, fetches and stores paper template configuration, and exchanges answer
// keys, questions, locations and secret areas with the server over HTTP. A method builds its
// address with MarkUrl, hands a Json::Value to Request, and finds the reply in that same value, so
// the object is both input and output. A negative result from Request goes back to the caller
// unchanged. The free helpers turn reply rows into _EXAM_ITEM and _EXAM_SUBJECT records, with
// fallbacks for missing members. List outputs are appended to, never cleared, so a caller that
// reuses a list must empty it first.
constexpr char kExamViewCheck[] = "ExamViewCheck";
constexpr unsigned kHiddenExamState = 7;

// Supplies the slash itself, so path must come without a trailing one. Only the id is encoded; an
// empty id still leaves the slash at the end.
std::string WithId(const char *path, const std::string &id) {
  return std::string(path) + "/" + PercentEncoded(id);
}

// Folds a missing value into an empty string, so callers cannot tell an absent member from an
// empty one.
std::string TextOr(const Json::Value &row, const char *key) {
  return ReplyIdText(row, key).value_or(std::string());
}

// The switch that shows exams in the hidden state; written as 0 when it is missing.
std::uint32_t ExamViewCheck() {
  std::uint32_t value = 0;
  // Anything but a full four-byte read counts as missing. The value is zeroed again because a
  // failed read may have left part of it changed, and the 0 is then stored so that the next read
  // finds it.
  if (ReadRegistryValue(kExamViewCheck, &value, sizeof value) != sizeof value) {
    value = 0;
    WriteRegistryValue(kExamViewCheck, &value, sizeof value);
  }
  return value;
}

_EXAM_ITEM ExamItemOf(const Json::Value &row) {
  _EXAM_ITEM item;
  item.id = TextOr(row, "id");
  item.name = TextOr(row, "name");
  item.gradeName = TextOr(row, "gradeName");
  item.startTime = TextOr(row, "startTime");
  item.orgId = TextOr(row, "orgId");
  // The count is read twice, as text for display and as a number. A count of 12 gives "12所" and
  // 12; a missing one gives just "所" and 0.
  const std::string schools = TextOr(row, "schoolCount");
  item.schoolCountText = schools + "所";
  item.schoolCount = ReplyInt32(row, "schoolCount").value_or(0);
  item.hasSplit = ReplyBool(row, "hasSplit").value_or(false);
  const auto level = ReplyInt(row, "level");
  // At most one of these flags becomes true. Level 3 has no flag of its own and leaves all four
  // false.
  item.isLevel4 = level == 4;
  item.isLevel0 = level == 0;
  item.isLevel1 = level == 1;
  item.isLevel2 = level == 2;
  // Without a usable teachMode the item keeps the value it was constructed with, rather than being
  // forced to 0.
  if (const auto mode = ReplyInt32(row, "teachMode"))
    item.teachMode = *mode;
  return item;
}

// Writes out only for a count of zero or more. A reply of -1, or none at all, leaves the field's
// earlier value in place.
void ReadCount(const Json::Value &row, const char *key, int &out) {
  if (const auto count = ReplyInt32(row, key); count && *count >= 0)
    out = *count;
}

// Leaves out untouched when the reply has no such flag, so a default set beforehand survives.
// CourseOf relies on this for hasSplit.
void ReadFlag(const Json::Value &row, const char *key, bool &out) {
  if (const auto flag = ReplyBool(row, key))
    out = *flag;
}

// Accepts only a JSON integer. A category sent as the string "1" is ignored and the field keeps
// its initial value.
void ReadArtCategory(const Json::Value &row, _EXAM_SUBJECT &course) {
  if (const Json::Value *member = ReplyMember(row, "artCategory");
      member != nullptr && member->isInt())
    course.artCategory = member->asInt();
}

// The kind passed to ListCourses decides how much of the row is read. Kind 1 stops after the ids,
// name and category; other kinds add counts and flags, with rescanCount for 2 and platformCourseId
// and hasSplit for 3.
_EXAM_SUBJECT CourseOf(const Json::Value &row, int kind) {
  _EXAM_SUBJECT course;
  // Must be set before the row is read: only kind 3 can replace it, and then only if the row
  // carries the flag.
  course.hasSplit = true;
  course.courseId = TextOr(row, "courseId");
  course.courseName = TextOr(row, "courseName");
  course.paperTemplateId = TextOr(row, "paperTemplateId");
  ReadArtCategory(row, course);
  if (kind == 1)
    return course;
  ReadCount(row, "scanCount", course.scanCount);
  ReadCount(row, "uploadCount", course.uploadCount);
  ReadCount(row, "totalCount", course.totalCount);
  ReadCount(row, "schoolScanCount", course.schoolScanCount);
  ReadCount(row, "schoolTotalCount", course.schoolTotalCount);
  ReadFlag(row, "isGroupCourse", course.isGroupCourse);
  ReadFlag(row, "hasRelatedAnswerCard", course.hasRelatedAnswerCard);
  ReadFlag(row, "hasSetTemplate", course.hasSetTemplate);
  ReadFlag(row, "hasFrameSelect", course.hasFrameSelect);
  if (kind == 2)
    ReadCount(row, "rescanCount", course.rescanCount);
  if (kind == 3) {
    course.platformCourseId = TextOr(row, "platformCourseId");
    ReadFlag(row, "hasSplit", course.hasSplit);
  }
  return course;
}

} // namespace

// Returns the number of rows received, hidden ones included, so it can be larger than the number
// appended. With 10 rows of which 2 are hidden, it returns 10 and appends 8. A reply without a
// dataList array gives 0.
int NetwkServer::ListExams(std::string &errorText, bool applyViewCheck, int,
                           std::list<_EXAM_ITEM> &out) {
  Json::Value body(Json::objectValue);
  body["pageableDto"]["page"] = 1;
  // A single page is requested and no further one is fetched, so at most 9999 exams are asked for.
  body["pageableDto"]["size"] = 9999;
  body["pageableDto"]["sort"] = "";
  // Appending to a member that does not exist yet makes it an array, so this sends a list holding
  // one empty string, not an empty list.
  body["pageableDto"]["sortProperties"].append("");
  body["paramDto"]["orgId"] = "";
  body["paramDto"]["status"] = 0;
  body["paramDto"]["userType"] = 1;
  const int result =
      Request(errorText, body, MarkUrl("/api/scanner/exam_page"), kRequestPost, false, true);
  if (result < 0)
    return result;
  // Runs even when applyViewCheck is false, so a successful listing also creates the registry
  // value if it was missing.
  const bool showHidden = ExamViewCheck() != 0;
  const Json::Value *rows = ReplyMember(body, "dataList");
  if (rows == nullptr || !rows->isArray())
    return 0;
  for (const Json::Value &row : *rows) {
    const Json::Value *state = ReplyMember(row, "state");
    // A row is dropped only if all four conditions hold. A missing state, or one sent as text,
    // keeps the exam visible.
    const bool hidden = applyViewCheck && !showHidden && state != nullptr && state->isUInt() &&
                        state->asUInt() == kHiddenExamState;
    if (!hidden)
      out.push_back(ExamItemOf(row));
  }
  return static_cast<int>(rows->size());
}

int NetwkServer::ListCourses(std::string &errorText, const char *examId,
                             std::list<_EXAM_SUBJECT> &out, int kind) {
  const std::string id = examId == nullptr ? "" : examId;
  // Kind 1 reads from a different endpoint, whose rows CourseOf cuts short. The query string for
  // kind 2 is added after the id is encoded, so its "?" and "=" stay intact.
  std::string url = kind == 1 ? WithId("/api/scanner/list_template_edit_courses", id)
                              : WithId("/api/scanner/list_courses", id);
  if (kind == 2)
    url += "?isNeedRescanNum=true";
  Json::Value body;
  const int result = Request(errorText, body, MarkUrl(url), kRequestGet, false, true);
  if (result < 0)
    return result;
  if (!body.isArray())
    return 0;
  for (const Json::Value &row : body)
    out.push_back(CourseOf(row, kind));
  return static_cast<int>(body.size());
}

// Returns 0 when the course is found and -1 when it is not or the reply is no array; status is
// written only on a match. The first matching row wins.
int NetwkServer::ListTemplateEditCourses(std::string &errorText, std::string examId,
                                         std::string courseId, int &status) {
  Json::Value body;
  const int result =
      Request(errorText, body, MarkUrl(WithId("/api/scanner/list_template_edit_courses", examId)),
              kRequestGet, false, true);
  if (result < 0)
    return result;
  if (body.isArray())
    for (const Json::Value &row : body)
      if (TextOr(row, "courseId") == courseId) {
        status = ReplyInt32(row, "status").value_or(0);
        return 0;
      }
  return -1;
}

int NetwkServer::FindCourseStudentZipUrl(std::string &errorText, const char *examId,
                                         const char *courseId, std::string &url) {
  Json::Value body;
  const int result =
      Request(errorText, body,
              MarkUrl("/api/scanner/find_course_student_zip_oss_url?examId=" +
                      PercentEncoded(examId == nullptr ? "" : examId) +
                      "&courseId=" + PercentEncoded(courseId == nullptr ? "" : courseId)),
              kRequestGet, false, true);
  if (result < 0)
    return result;
  // The reply is expected to be a bare string, not an object. Any other type gives -1 and leaves
  // url as it was.
  if (!body.isString())
    return -1;
  url = body.asString();
  return result;
}

// Either output may be null to skip its request; with both null nothing is sent and the result is
// -1. The config is fetched first, and if that fails the attachments are not requested. If only
// the attachments fail, config may already have been filled.
int NetwkServer::GetPaperTemplate(std::string &errorText, const char *paperTemplateId,
                                  std::string *config, std::list<_PAGE_IMAGE> *attachments) {
  const std::string id = paperTemplateId == nullptr ? "" : paperTemplateId;
  int result = -1;
  if (config != nullptr) {
    Json::Value body;
    result = Request(errorText, body, MarkUrl(WithId("/api/scanner/find_by_paper_template_id", id)),
                     kRequestGet, false, true);
    if (result < 0)
      return result;
    // A config sent as a string is taken as it is, while an object or array is turned into compact
    // JSON text. If it is missing or null, the caller's string is unchanged.
    if (const Json::Value *text = ReplyMember(body, "config"); text != nullptr && !text->isNull())
      *config = text->isString() ? text->asString() : CompactJson(*text);
  }
  if (attachments != nullptr) {
    Json::Value body;
    result = Request(errorText, body,
                     MarkUrl("/api/scanner/get_paper_template_attachments?paperTemplateId=" +
                             PercentEncoded(id)),
                     kRequestGet, false, true);
    if (result < 0)
      return result;
    if (body.isArray())
      for (const Json::Value &row : body) {
        _PAGE_IMAGE page;
        page.pageNum = ReplyInt32(row, "pageNum").value_or(0);
        page.volumeType = TextOr(row, "volumeType");
        page.url = TextOr(row, "url");
        attachments->push_back(page);
      }
  }
  return result;
}

int NetwkServer::FindByPaperTemplateId(std::string &errorText, const char *paperTemplateId,
                                       Json::Value &data) {
  // Request uses data as its input too, so clearing it keeps content from an earlier call from
  // being mistaken for this reply.
  data = Json::Value();
  return Request(errorText, data,
                 MarkUrl(WithId("/api/scanner/find_by_paper_template_id",
                                paperTemplateId == nullptr ? "" : paperTemplateId)),
                 kRequestGet, false, true);
}

int NetwkServer::SetPaperTemplateConfig(std::string &errorText, const char *paperTemplateId,
                                        const std::string *config, int, int) {
  // An empty configuration is refused before anything is sent, so this call cannot blank a stored
  // template.
  if (config == nullptr || config->empty())
    return -1;
  Json::Value body(Json::objectValue);
  body["paperTemplateId"] = paperTemplateId == nullptr ? "" : paperTemplateId;
  body["config"] = *config;
  return Request(errorText, body, MarkUrl("/api/scanner/set_paper_template_config"), kRequestPost,
                 false, true);
}

int NetwkServer::ScanStandardAnswers(std::string &errorText, const char *examCourseId,
                                     const _STANDARD_ANSWER &answer) {
  Json::Value body(Json::objectValue);
  // Created explicitly so that a key without answers is sent as an empty array instead of lacking
  // the member.
  body["answerList"] = Json::Value(Json::arrayValue);
  for (const auto &[questionNo, text] : answer.answers) {
    Json::Value item(Json::objectValue);
    item["questionNo"] = questionNo;
    item["answer"] = text;
    body["answerList"].append(item);
  }
  body["examCourseId"] = examCourseId == nullptr ? "" : examCourseId;
  body["volumeType"] = answer.volumeType;
  return Request(errorText, body, MarkUrl("/api/scanner/scan_standard_answers"), kRequestPost,
                 false, true);
}

int NetwkServer::ListObjectiveQuestions(std::string &errorText, std::string paperTemplateId,
                                        Json::Value &data) {
  data = Json::Value();
  return Request(errorText, data,
                 MarkUrl(WithId("/api/v2/exam-question/list_objective_questions_by_template",
                                paperTemplateId)),
                 kRequestGet, false, true);
}

// The caller's body is handed straight to Request, which also uses it for the reply. Keep a copy
// if the questions are needed afterwards.
int NetwkServer::CreateObjectiveQuestions(std::string &errorText, Json::Value &body) {
  return Request(errorText, body,
                 MarkUrl("/api/v2/exam-question/create_objective_question_for_windows"),
                 kRequestPut, false, true);
}

int NetwkServer::ListSingleCourses(std::string &errorText, std::string id, std::string courseId,
                                   int &yueJuanState, int &objectiveCalculateState) {
  Json::Value body;
  const int result =
      Request(errorText, body, MarkUrl(WithId("/api/v2/exam-course/list_single_courses", id)),
              kRequestGet, false, true);
  if (result < 0)
    return result;
  // Reset only after the request succeeds: a failure keeps the caller's values, while a course
  // that is not in the list reads as 0 for both.
  yueJuanState = 0;
  objectiveCalculateState = 0;
  if (body.isArray())
    for (const Json::Value &row : body)
      if (TextOr(row, "id") == courseId) {
        yueJuanState = ReplyInt32(row, "yueJuanState").value_or(0);
        objectiveCalculateState = ReplyInt32(row, "objectiveCalculateState").value_or(0);
      }
  return result;
}

int NetwkServer::FindConfigByPaperTemplateId(std::string &errorText, const char *paperTemplateId,
                                             std::string *objectiveInfoPoint,
                                             std::list<_PAGE_IMAGE> *templatePages) {
  Json::Value body;
  const int result = Request(errorText, body,
                             MarkUrl(WithId("/api/scanner/find_config_by_paper_template_id",
                                            paperTemplateId == nullptr ? "" : paperTemplateId)),
                             kRequestGet, false, true);
  if (result < 0)
    return result;
  if (objectiveInfoPoint != nullptr)
    if (const Json::Value *point = ReplyMember(body, "objectiveInfoPoint");
        point != nullptr && !point->isNull())
      *objectiveInfoPoint = point->isString() ? point->asString() : CompactJson(*point);
  if (templatePages != nullptr)
    if (const Json::Value *urls = ReplyMember(body, "templateUrls");
        urls != nullptr && urls->isArray())
      for (Json::ArrayIndex i = 0; i < urls->size(); ++i) {
        _PAGE_IMAGE page;
        page.volumeType = "A";
        // Pages are numbered from 1 by array position. An entry that is not a string still adds a
        // page with an empty url, so three entries with a null in the middle give pages 1, 2 and
        // 3.
        page.pageNum = static_cast<int>(i) + 1;
        page.url = (*urls)[i].isString() ? (*urls)[i].asString() : "";
        templatePages->push_back(page);
      }
  return result;
}

int NetwkServer::ListLocationsForScan(std::string &errorText, std::string paperTemplateId,
                                      Json::Value &data) {
  data = Json::Value();
  return Request(errorText, data,
                 MarkUrl("/api/v2/setup/location/list_locations_for_scan?paperTemplateId=" +
                         PercentEncoded(paperTemplateId)),
                 kRequestGet, false, true);
}

int NetwkServer::BatchUpdateLocationsForScan(std::string &errorText, Json::Value &body) {
  return Request(errorText, body, MarkUrl("/api/v2/setup/location/batch_update_for_scan"),
                 kRequestPut, false, true);
}

int NetwkServer::FindSecretArea(std::string &errorText, std::string paperTemplateId,
                                std::string volumeType, Json::Value &data) {
  data = Json::Value();
  return Request(
      errorText, data,
      MarkUrl("/api/secret-area/find_secret_area_by_template_and_volume_type?paperTemplateId=" +
              PercentEncoded(paperTemplateId) + "&volumeType=" + PercentEncoded(volumeType)),
      kRequestGet, false, true);
}

// As with the other calls that take a body, the object passed in is the one Request works on, so
// it should not be assumed unchanged afterwards.
int NetwkServer::CreateOrModifySecretArea(std::string &errorText, Json::Value &body) {
  return Request(errorText, body, MarkUrl("/api/secret-area/create_or_modify_secret_area"),
                 kRequestPost, false, true);
}
