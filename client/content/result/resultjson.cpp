/*
 * Converts a result record to a JSON object and back. Writing settles the course and template ids
 * first, because missing objective answers are filled from that template through the server, and
 * then sets the fields. Reading starts from a blank record and accepts missing or mistyped values.
 * The two are not exact inverses: a record with isAdd 1 is written without its name, room, seat
 * and class id.
 */
#include "resultjson.h"

#include <network/netwkserver.h>
#include <texthelpers.h>

#include <jsontext.h>

namespace {

constexpr char kNoRoom[] = "未关联考场";
constexpr int kWrongJsonType = -11;

// The default items of the template's objective questions, both texts; nothing when the
// template cannot be fetched or read.
struct DefaultItems {
  std::string answers;  // "n:#,"
  std::string original; // "n:&0,"
};

// The reply carries the page layout as JSON text inside "config", so it is parsed a second time. A
// failure on the way returns empty items, and the caller carries on with empty answers.
DefaultItems DefaultItemsOf(const std::string &templateId) {
  DefaultItems items;
  std::string errorText;
  Json::Value data;
  if (g_NetwkServer->FindByPaperTemplateId(errorText, templateId.c_str(), data) < 0 ||
      !data.isObject() || !data["config"].isString())
    return items;
  const std::string config = data["config"].asString();
  const std::optional<Json::Value> pages = ParseJson(config);
  if (!pages || !pages->isArray())
    return items;
  for (Json::ArrayIndex page = 0; page < pages->size() && page < 2; ++page) {
    const Json::Value &sheet = (*pages)[page];
    // The conditional gives a temporary value, which this reference keeps alive until the end of
    // the loop pass.
    const Json::Value &choices = sheet.isObject() ? sheet["choice"] : Json::Value();
    if (!choices.isArray())
      continue;
    for (const Json::Value &choice : choices) {
      const std::optional<int> question =
          choice.isObject() ? JsonIntegerAs<int>(choice["index"]) : std::nullopt;
      if (!question)
        continue;
      // Questions 1 and 2 give "1:#,2:#," and "1:&0,2:&0,"; both texts are built in step, so they
      // list the same questions in the same order.
      items.answers += FormatText("%d:#,", *question);
      items.original += FormatText("%d:&0,", *question);
    }
  }
  return items;
}

// Arrays and objects give an empty text, because asString throws on them. A number is accepted as
// well, so 12 reads as "12".
std::string TextOf(const Json::Value &object, const char *key) {
  const Json::Value &value = object[key];
  return value.isString() || value.isNumeric() || value.isBool() ? value.asString() : std::string();
}

// A whole number in the range of T; 0 for anything else.
template <class T> T IntegerOf(const Json::Value &object, const char *key) {
  return JsonIntegerAs<T>(object[key]).value_or(0);
}

} // namespace

int ResultDataToJson(RESULT_DATA &record, const std::string ids[3], bool isSingle,
                     Json::Value &out) {
  std::string courseId = GetColonPart(ids[1], record.nCategory);
  std::string templateId = GetColonPart(ids[2], record.nCategory);
  // A record that knows its own course (one saved under another course) keeps it.
  if (!record.examCourseId.empty() && !record.paperTemplateId.empty() &&
      record.examCourseId != courseId) {
    // Both ids change together, so a course is not paired with another course's template. When the
    // record's course equals the page's, the page's template id is used.
    courseId = record.examCourseId;
    templateId = record.paperTemplateId;
  }
  // Must come after the ids are settled. The defaults are written into the caller's record too, so
  // a second call with it finds the answers filled and asks the server nothing, unless the
  // defaults came back empty.
  if (record.objectiveAnswerStr.empty()) {
    DefaultItems items = DefaultItemsOf(templateId);
    record.objectiveAnswerStr = items.answers;
    if (record.originalValue.empty())
      record.originalValue = items.original;
  }

  const bool added = record.isAdd == 1;
  Json::Value object(Json::objectValue);
  object["nCategory"] = record.nCategory;
  object["examCourseId"] = courseId;
  object["paperTemplateId"] = templateId;
  object["isSingle"] = isSingle;
  object["isAdd"] = added;
  object["examNo"] = record.examNo;
  object["name"] = added ? std::string() : record.name;
  object["schoolId"] = record.schoolId;
  object["schoolName"] = record.schoolName;
  object["className"] = record.className;
  object["examRoom"] = added || record.examRoom == kNoRoom ? std::string() : record.examRoom;
  object["seatNo"] = added ? std::string() : record.seatNo;
  object["volumeType"] = record.volumeType;
  object["isAbsent"] = record.isAbsent;
  // A signed 64-bit number holds the whole 32-bit unsigned range without turning negative, and the
  // reader takes the value back as unsigned.
  object["isOffender"] = static_cast<Json::Int64>(record.isOffender);
  object["objectiveAnswerStr"] = record.objectiveAnswerStr;
  object["chooseQuestionNo"] = record.chooseQuestionNo;
  object["originalValue"] = record.originalValue;
  object["originalChooseValue"] = record.originalChooseValue;
  object["status"] = record.status;
  object["scanPlace"] = record.scanPlace;
  object["scanAccountId"] = record.scanAccountId;
  object["scanAccountName"] = record.scanAccountName;
  object["classId"] = added ? std::string() : record.classId;
  out = std::move(object);
  return 0;
}

int ResultDataFromJson(const Json::Value &value, RESULT_DATA &out) {
  // Cleared before the type check, so a reused record keeps no old values even when the call
  // fails.
  out = RESULT_DATA{};
  if (!value.isObject())
    return kWrongJsonType;
  out.nCategory = IntegerOf<int>(value, "nCategory");
  out.examCourseId = TextOf(value, "examCourseId");
  out.paperTemplateId = TextOf(value, "paperTemplateId");
  // Only a JSON true gives 1, matching the boolean the writer stores; the number 1 gives 0.
  out.isAdd = value["isAdd"].isBool() && value["isAdd"].asBool() ? 1 : 0;
  out.examNo = TextOf(value, "examNo");
  out.name = TextOf(value, "name");
  out.schoolId = TextOf(value, "schoolId");
  out.schoolName = TextOf(value, "schoolName");
  out.className = TextOf(value, "className");
  out.examRoom = TextOf(value, "examRoom");
  // The writer stores the no-room text as empty, and this restores it. An added record's blanked
  // room comes back as this text as well.
  if (out.examRoom.empty())
    out.examRoom = kNoRoom;
  out.seatNo = TextOf(value, "seatNo");
  out.volumeType = TextOf(value, "volumeType");
  out.isAbsent = IntegerOf<int>(value, "isAbsent");
  out.isOffender = IntegerOf<unsigned>(value, "isOffender");
  out.objectiveAnswerStr = TextOf(value, "objectiveAnswerStr");
  out.chooseQuestionNo = TextOf(value, "chooseQuestionNo");
  out.originalValue = TextOf(value, "originalValue");
  out.originalChooseValue = TextOf(value, "originalChooseValue");
  out.status = IntegerOf<int>(value, "status");
  out.scanPlace = TextOf(value, "scanPlace");
  out.scanAccountId = TextOf(value, "scanAccountId");
  out.scanAccountName = TextOf(value, "scanAccountName");
  out.classId = TextOf(value, "classId");
  return 0;
}
