// Result records as the local store's JSON and back, with the default answer items of the
// template read from the platform (devserver).
#include <gtest/gtest.h>

#include "resultjson.h"

#include <network/tests/network_test_support.h>

#include <json/reader.h>
#include <json/writer.h>

namespace {

// Objective questions 1 and 2 on the front, 3 on the back, 9 on a page of the B volume.
constexpr char kTemplateConfig[] =
    R"([{"pagenum":65537,"choice":[{"index":1},{"index":2}]},)"
    R"({"pagenum":65538,"choice":[{"index":3},{"no":4}]},{"pagenum":131073},)"
    R"({"pagenum":131074,"choice":[{"index":9}]}])";

// Category 2, volume A, with answers filled in and no course or template id of its own. So by
// default the ids come from the array passed to the conversion, and no default answer items are
// needed.
RESULT_DATA Record() {
  RESULT_DATA record;
  record.nCategory = 2;
  record.examNo = "1001";
  record.name = "李四";
  record.schoolId = "s-1";
  record.schoolName = "一中";
  record.className = "三班";
  record.examRoom = "第1考场";
  record.seatNo = "07";
  record.volumeType = "A";
  record.isAbsent = 1;
  record.isOffender = 1;
  record.objectiveAnswerStr = "1:A,2:#,";
  record.chooseQuestionNo = "22,";
  record.originalValue = "1:A&0,2:&50,";
  record.originalChooseValue = "g1|22:1&100,";
  record.status = 6;
  record.scanPlace = "10.0.0.1";
  record.scanAccountId = "u-1";
  record.scanAccountName = "张老师";
  record.classId = "class-3";
  return record;
}

// The object as the store keeps it: compact text, parsed again.
Json::Value ThroughText(const Json::Value &value) {
  // Json::Value equality compares the type as well as the value. A small number written as
  // unsigned is parsed back as a signed int, so the comparisons with plain int literals hold
  // whichever of the two the conversion stored.
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, value);
  Json::Value parsed;
  std::string error;
  // newCharReader hands over a raw pointer that the caller owns, hence the unique_ptr.
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &parsed, &error)) << error;
  return parsed;
}

// Puts the templates on the test server, signs in and installs the client for the time of one
// test. The conversion needs this because it may have to read a template to fill in default
// answers.
class ResultJson : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    m_server.State().WithData([](Json::Value &data) {
      for (const char *id : {"tpl-a", "tpl-b"}) {
        Json::Value row(Json::objectValue);
        row["id"] = id;
        // Both templates share one config, so categories 1 and 2 must end up with the same default
        // items although they look up different ids.
        row["config"] = kTemplateConfig;
        data["templates"].append(row);
      }
      // A question number beyond any int, and a text nested too deep to read.
      Json::Value huge(Json::objectValue);
      huge["id"] = "tpl-huge";
      // 1e10 lies above the int maximum of 2147483647 and -3000000000 below the minimum of
      // -2147483648. Question 5 sits between them to show that one bad number does not cost the
      // rest of the page.
      huge["config"] = R"([{"pagenum":65537,"choice":[{"index":1e10},{"index":5},)"
                       R"({"index":-3000000000}]}])";
      data["templates"].append(huge);
      Json::Value deep(Json::objectValue);
      deep["id"] = "tpl-deep";
      // jsoncpp's reader accepts 1000 levels by default and throws beyond that instead of
      // returning false, so 3000 brackets exercise the exception path.
      deep["config"] = std::string(3000, '[') + std::string(3000, ']');
      data["templates"].append(deep);
    });
    ASSERT_EQ(SignIn(), 200) << m_errorText;
    m_installed.emplace(m_client);
  }
  void TearDown() override {
    // Released before the base class tears down, the reverse of the order in SetUp.
    m_installed.reset();
    PlatformTest::TearDown();
  }

  // Exam, course and template ids in the order the conversion expects. The last two hold a pair
  // split by a colon, of which categories 1 and 3 take the first half, 2 the second, and 0 the
  // whole text.
  const std::string m_ids[3] = {"e-1", "c-a:c-b", "tpl-a:tpl-b"};
  std::optional<ScopedNetwkServer> m_installed;
};

} // namespace

TEST_F(ResultJson, TheObjectCarriesEveryKeyAndReadsBack) {
  RESULT_DATA record = Record();
  Json::Value object;
  ASSERT_EQ(ResultDataToJson(record, m_ids, true, object), 0);
  object = ThroughText(object);

  // The count guards the stored format: a key added or dropped in the conversion fails here even
  // if no other line checks it.
  EXPECT_EQ(object.size(), 24u);
  EXPECT_EQ(object["nCategory"], 2);
  EXPECT_EQ(object["examCourseId"], "c-b"); // the science half
  EXPECT_EQ(object["paperTemplateId"], "tpl-b");
  EXPECT_EQ(object["isSingle"], true);
  EXPECT_EQ(object["isAdd"], false);
  EXPECT_EQ(object["examRoom"], "第1考场");
  // isIntegral is false for a JSON boolean, so these two must be stored as numbers, unlike
  // isSingle and isAdd, which are compared with true and false.
  EXPECT_TRUE(object["isAbsent"].isIntegral());
  EXPECT_TRUE(object["isOffender"].isIntegral());
  EXPECT_EQ(object["status"], 6);
  EXPECT_EQ(object["originalChooseValue"], "g1|22:1&100,");

  RESULT_DATA back;
  ASSERT_EQ(ResultDataFromJson(object, back), 0);
  // The record had no ids of its own, so what comes back is the original plus the second halves
  // chosen for category 2.
  RESULT_DATA expected = Record();
  expected.examCourseId = "c-b";
  expected.paperTemplateId = "tpl-b";
  for (auto [field, want] : std::vector<std::pair<std::string, std::string>>{
           {back.examCourseId, expected.examCourseId},
           {back.paperTemplateId, expected.paperTemplateId},
           {back.examNo, expected.examNo},
           {back.name, expected.name},
           {back.schoolId, expected.schoolId},
           {back.schoolName, expected.schoolName},
           {back.className, expected.className},
           {back.examRoom, expected.examRoom},
           {back.seatNo, expected.seatNo},
           {back.volumeType, expected.volumeType},
           {back.objectiveAnswerStr, expected.objectiveAnswerStr},
           {back.chooseQuestionNo, expected.chooseQuestionNo},
           {back.originalValue, expected.originalValue},
           {back.originalChooseValue, expected.originalChooseValue},
           {back.scanPlace, expected.scanPlace},
           {back.scanAccountId, expected.scanAccountId},
           {back.scanAccountName, expected.scanAccountName},
           {back.classId, expected.classId}})
    EXPECT_EQ(field, want);
  EXPECT_EQ(back.nCategory, 2);
  EXPECT_EQ(back.isAbsent, 1);
  EXPECT_EQ(back.isOffender, 1u);
  EXPECT_EQ(back.status, 6);
  EXPECT_EQ(back.isAdd, 0u);
}

// An added paper keeps its school but loses name, room, seat and class in the JSON, whatever the
// record holds. The blanks are therefore not reversible: reading back restores the added flag, not
// the four texts.
TEST_F(ResultJson, AnAddedPaperWritesBlanksForTheExamineesPlace) {
  RESULT_DATA record = Record();
  record.isAdd = 1;
  Json::Value object;
  ASSERT_EQ(ResultDataToJson(record, m_ids, false, object), 0);
  EXPECT_EQ(object["isAdd"], true);
  for (const char *key : {"name", "examRoom", "seatNo", "classId"})
    EXPECT_EQ(object[key], "") << key;
  EXPECT_EQ(object["schoolName"], "一中");
  RESULT_DATA back;
  ASSERT_EQ(ResultDataFromJson(object, back), 0);
  EXPECT_EQ(back.isAdd, 1u);
}

TEST_F(ResultJson, AnExamineeWithoutRoomRoundTripsAsAnEmptyRoom) {
  RESULT_DATA record = Record();
  // This text stands for an examinee without a room. It is stored as an empty string and put back
  // on reading, so the fixed wording never reaches the store; writer and reader must agree on it.
  record.examRoom = "未关联考场";
  Json::Value object;
  ASSERT_EQ(ResultDataToJson(record, m_ids, false, object), 0);
  EXPECT_EQ(object["examRoom"], "");
  RESULT_DATA back;
  ASSERT_EQ(ResultDataFromJson(ThroughText(object), back), 0);
  EXPECT_EQ(back.examRoom, "未关联考场");
}

TEST_F(ResultJson, EachCategoryStoresItsOwnHalfOfThePagesIds) {
  struct Case {
    int category;
    const char *course;
    const char *templateId;
  };
  // 3 (split by hand on one shared paper) stores the first half, as the pages read it back.
  for (const Case &c : {Case{0, "c-a:c-b", "tpl-a:tpl-b"}, Case{1, "c-a", "tpl-a"},
                        Case{2, "c-b", "tpl-b"}, Case{3, "c-a", "tpl-a"}}) {
    // A fresh record per row, because the conversion takes it by reference and can write into it.
    RESULT_DATA record = Record();
    record.nCategory = c.category;
    Json::Value object;
    ASSERT_EQ(ResultDataToJson(record, m_ids, false, object), 0);
    EXPECT_EQ(object["examCourseId"], c.course) << c.category;
    EXPECT_EQ(object["paperTemplateId"], c.templateId) << c.category;
  }
}

// The record's own ids replace the page's only as a pair. With the template id cleared, the course
// id "c-other" is ignored as well and the category 2 half "c-b" is stored.
TEST_F(ResultJson, ARecordSavedUnderItsOwnCourseKeepsIt) {
  RESULT_DATA record = Record();
  record.examCourseId = "c-other";
  record.paperTemplateId = "tpl-other";
  Json::Value object;
  ASSERT_EQ(ResultDataToJson(record, m_ids, false, object), 0);
  EXPECT_EQ(object["examCourseId"], "c-other");
  EXPECT_EQ(object["paperTemplateId"], "tpl-other");

  record.paperTemplateId.clear(); // both are needed
  ASSERT_EQ(ResultDataToJson(record, m_ids, false, object), 0);
  EXPECT_EQ(object["examCourseId"], "c-b");
}

// Questions 1 and 2 from the front and 3 from the back each give one blank item: "1:#," in the
// answers and "1:&0," in the raw text. Question 9 belongs to the B volume and stays out of this A
// paper, and the choice entry without an "index" gives no item.
TEST_F(ResultJson, APaperWithoutAnswersGetsTheTemplatesDefaultItemsOnce) {
  for (int category : {1, 2}) {
    RESULT_DATA record = Record();
    record.nCategory = category;
    record.objectiveAnswerStr.clear();
    record.originalValue.clear();
    Json::Value object;
    ASSERT_EQ(ResultDataToJson(record, m_ids, false, object), 0);
    // The defaults are written into the record too, not just into the JSON. That is why a second
    // conversion finds the texts filled and does not append the items again.
    EXPECT_EQ(record.objectiveAnswerStr, "1:#,2:#,3:#,");
    EXPECT_EQ(record.originalValue, "1:&0,2:&0,3:&0,");
    EXPECT_EQ(object["objectiveAnswerStr"], "1:#,2:#,3:#,");
    EXPECT_EQ(object["originalValue"], "1:&0,2:&0,3:&0,");

    // Converting the record again adds nothing.
    ASSERT_EQ(ResultDataToJson(record, m_ids, false, object), 0);
    EXPECT_EQ(object["objectiveAnswerStr"], "1:#,2:#,3:#,");
    EXPECT_EQ(object["originalValue"], "1:&0,2:&0,3:&0,");
  }

  // A template the platform does not know leaves the texts empty.
  RESULT_DATA record = Record();
  record.objectiveAnswerStr.clear();
  record.originalValue.clear();
  const std::string unknown[3] = {"e-1", "c-x", "tpl-x"};
  Json::Value object;
  // A template that cannot be found is not an error for the caller: the conversion still returns 0
  // and the record can be saved.
  ASSERT_EQ(ResultDataToJson(record, unknown, false, object), 0);
  EXPECT_EQ(object["objectiveAnswerStr"], "");
  EXPECT_EQ(object["originalValue"], "");
}

TEST_F(ResultJson, TemplateNumbersOutOfRangeOrTextTooDeepAreSkipped) {
  const struct {
    const char *templateId;
    const char *answers;
  } cases[] = {{"tpl-huge", "5:#,"}, {"tpl-deep", ""}};
  for (const auto &c : cases) {
    RESULT_DATA record = Record();
    record.objectiveAnswerStr.clear();
    record.originalValue.clear();
    // These ids have no colon. Although the record is category 2, the whole text is used as the
    // template id, otherwise question 5 of "tpl-huge" could not be found.
    const std::string ids[3] = {"e-1", "c-x", c.templateId};
    Json::Value object;
    // The exception from the nested text has to be caught inside the conversion, which then still
    // returns 0 with empty answers.
    ASSERT_NO_THROW(EXPECT_EQ(ResultDataToJson(record, ids, false, object), 0)) << c.templateId;
    EXPECT_EQ(object["objectiveAnswerStr"], c.answers) << c.templateId;
  }
}

// Json::Value's own asInt throws when the value does not fit, so the range has to be checked
// before converting. 2.0 is a real number but a whole one within range and reads as 2, while -1
// does not fit the unsigned field and reads as 0.
TEST(ResultJsonReading, NumbersBeyondTheirFieldReadAsZero) {
  Json::Value object(Json::objectValue);
  object["nCategory"] = 1e10;
  object["status"] = -1e300;
  object["isAbsent"] = 2.0;
  object["isOffender"] = -1;
  RESULT_DATA record;
  ASSERT_EQ(ResultDataFromJson(object, record), 0);
  EXPECT_EQ(record.nCategory, 0);
  EXPECT_EQ(record.status, 0);
  EXPECT_EQ(record.isAbsent, 2);
  EXPECT_EQ(record.isOffender, 0u);
}

// Values are not converted between types: the text "3" is not parsed into a status, and the number
// 1 does not count as true. A missing room reads as the wording for no room, just as an empty one
// does.
TEST(ResultJsonReading, MissingKeysAndOtherTypesReadAsEmpty) {
  Json::Value object(Json::objectValue);
  object["examNo"] = "1001";
  object["isAdd"] = 1; // only true counts
  object["status"] = "3";
  RESULT_DATA record;
  record.name = "stale";
  ASSERT_EQ(ResultDataFromJson(object, record), 0);
  EXPECT_EQ(record.examNo, "1001");
  EXPECT_EQ(record.isAdd, 0u);
  EXPECT_EQ(record.status, 0);
  EXPECT_EQ(record.name, "");
  EXPECT_EQ(record.examRoom, "未关联考场");
  EXPECT_EQ(record.nCategory, 0);

  // An array is refused with -11, but the record is emptied all the same: it still held "1001"
  // from the call before, so a caller cannot go on with old values after a failure.
  EXPECT_EQ(ResultDataFromJson(Json::Value(Json::arrayValue), record), -11);
  EXPECT_EQ(record.examNo, "");
}
