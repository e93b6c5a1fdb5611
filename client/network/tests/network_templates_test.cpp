/*
 * Exercises the client's exam, course, template, answer key and secret area calls against a local
 * devserver. The fixture gives each test a private settings folder, starts the server, fills it
 * with exams, courses and two templates, and signs in, in that order, since the seeded rows
 * contain the server's own address. One generated answer sheet, built once per process, supplies
 * the config texts and page images of both templates. The tests then compare the client's results
 * with the seeded rows, and in places with the requests the server recorded or the data it holds
 * afterwards.
 */
#include "network_test_support.h"

#include "imageresult.h"
#include "replyvalues.h"
#include "settings.h"
#include "standardanswer.h"

#include <sheetgen/layout.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <win/global_memory.h>

#include <cstring>

#include <json/reader.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// A generated answer sheet: its template text (two pages, and four with a second volume)
// and its blank pages as PNG files.
struct GeneratedTemplate {
  std::string json2;
  std::string json4;
  std::string front;
  std::string back;
};

// The sheet is laid out and rendered on the first call and kept in a function-local static, so
// later tests in the same process reuse it. The reference stays valid until the program ends.
const GeneratedTemplate &Generated() {
  static const GeneratedTemplate generated = [] {
    const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    GeneratedTemplate out;
    out.json2 = sheetgen::TemplateToJson(sheet);
    const auto blank = sheetgen::RenderTemplatePages(sheet);
    std::vector<unsigned char> bytes;
    cv::imencode(".png", blank[0], bytes);
    out.front.assign(bytes.begin(), bytes.end());
    cv::imencode(".png", blank[1], bytes);
    out.back.assign(bytes.begin(), bytes.end());
    // The four-page text comes from the same sheet, so the two rendered images serve both volumes.
    out.json4 = sheetgen::TwoVolumeTemplateJson(sheet);
    return out;
  }();
  return generated;
}

// Builds a JSON object from key and value pairs, which lets the seed rows below be written inline
// and nested. If a key is given twice, the later value wins.
Json::Value Row(std::initializer_list<std::pair<const char *, Json::Value>> members) {
  Json::Value row(Json::objectValue);
  for (const auto &[key, value] : members)
    row[key] = value;
  return row;
}

class TemplatesTest : public PlatformTest {
protected:
  void SetUp() override {
    // The settings folder is switched before the base fixture configures the client, so whatever
    // is read or written there from then on lands in the private folder.
    m_configHome.emplace("templates-config");
    PlatformTest::SetUp();
    // Needs the server already started by the base SetUp, because the seeded URLs contain its
    // address.
    SeedPlatform();
    // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
    ASSERT_EQ(SignIn(), 200);
  }
  void TearDown() override {
    // The reverse of SetUp: the base class stops the client's refresh thread first, so the
    // environment variable is not changed back while that thread could still run.
    PlatformTest::TearDown();
    m_configHome.reset();
  }

  std::string Endpoint() const { return m_server.BaseUrl(""); }
  std::string Host() const { return Endpoint().substr(Endpoint().find("//") + 2); }

  // Exams, the course kinds and the two templates, whose page images are in the store:
  // the two-page one addressed in path form, the four-page one in bucket-host form.
  void SeedPlatform() {
    const GeneratedTemplate &sheet = Generated();
    devserver::ServiceState &state = m_server.State();
    // Objects are stored under the bucket name followed by the key, so the first path segment here
    // is the bucket.
    state.PutObject("varn-dev/templates/tpl-2/1.png", sheet.front);
    state.PutObject("varn-dev/templates/tpl-2/2.png", sheet.back);
    Json::Value attachments2(Json::arrayValue), attachments4(Json::arrayValue);
    for (int page = 1; page <= 2; ++page)
      attachments2.append(Row(
          {{"pageNum", page},
           {"volumeType", "A"},
           {"url", Endpoint() + "/varn-dev/templates/tpl-2/" + std::to_string(page) + ".png"}}));
    for (int page = 1; page <= 4; ++page) {
      // The key has non-ASCII characters and goes into the page URL unencoded, so reading these
      // pages also covers such names.
      const std::string key = "templates/模板-4/" + std::to_string(page) + ".png";
      // Odd pages get the front image and even pages the back, so pages 3 and 4 repeat pages 1 and
      // 2.
      state.PutObject("tivf-xfd-yaoo/" + key, page % 2 == 1 ? sheet.front : sheet.back);
      // Integer division gives pageNum 1, 1, 2, 2 for pages 1 to 4, with volumes A, A, B, B. The
      // last entry is therefore volume B with pageNum 2, which the recognizer test checks.
      attachments4.append(Row({{"pageNum", (page + 1) / 2},
                               {"volumeType", page <= 2 ? "A" : "B"},
                               {"url", "https://tivf-xfd-yaoo." + Host() + "/" + key}}));
    }
    state.WithData([&](Json::Value &data) {
      data["exams"].append(Row({{"id", "e-1"},
                                {"name", "期中考试"},
                                {"gradeName", "高一"},
                                {"startTime", "2024-11-05 08:00:00"},
                                {"orgId", "org-1"},
                                {"schoolCount", 12},
                                {"hasSplit", true},
                                {"level", 4},
                                {"teachMode", 2},
                                {"state", 3}}));
      // The id is a number instead of a string, and the school count and teachMode are left out,
      // so this row shows how the client converts ids and fills in missing members.
      data["exams"].append(
          Row({{"id", 778899}, {"name", "已归档考试"}, {"level", 1}, {"state", 7}}));
      // This row has the full set of counts but no hasSplit member. The rows after it leave the
      // counts out, so values carried over from this one would show up in them.
      data["courses"].append(
          Row({{"examId", "e-1"},
               {"courseId", "c-math"},
               {"courseName", "数学"},
               {"paperTemplateId", "tpl-2"},
               {"artCategory", 1},
               {"scanCount", 40},
               {"uploadCount", 38},
               {"totalCount", 45},
               {"schoolScanCount", 20},
               {"schoolTotalCount", 22},
               {"rescanCount", 3},
               {"isGroupCourse", false},
               {"hasSetTemplate", true},
               {"status", 2},
               {"yueJuanState", 1},
               {"objectiveCalculateState", 0},
               {"studentZipUrl", Endpoint() + "/varn-dev/students/c-math.zip"}}));
      // A split pair sharing one platform course.
      for (const char *half : {"c-phys-1", "c-phys-2"})
        data["courses"].append(Row({{"examId", "e-1"},
                                    {"courseId", half},
                                    {"courseName", "物理"},
                                    {"paperTemplateId", "tpl-4"},
                                    {"platformCourseId", "pc-phys"},
                                    {"hasSplit", true},
                                    {"status", 1}}));
      // Marking has ended.
      data["courses"].append(Row({{"examId", "e-1"},
                                  {"courseId", "c-chem"},
                                  {"courseName", "化学"},
                                  {"paperTemplateId", "tpl-2"},
                                  {"hasSplit", false},
                                  {"yueJuanState", 3},
                                  {"objectiveCalculateState", 2}}));
      data["templates"].append(Row({{"id", "tpl-2"},
                                    {"config", sheet.json2},
                                    {"attachments", attachments2},
                                    {"objectiveInfoPoint", "[{\"no\":1}]"},
                                    {"templateUrls", attachments2[0]["url"]}}));
      // The list replaces the single address given above and becomes "u0", null, "u2". The null in
      // the middle checks that a missing address still takes up a page number.
      data["templates"][0]["templateUrls"] = Json::Value(Json::arrayValue);
      for (int i = 0; i < 3; ++i)
        data["templates"][0]["templateUrls"].append(i == 1 ? Json::Value()
                                                           : Json::Value("u" + std::to_string(i)));
      data["templates"].append(
          Row({{"id", "tpl-4"}, {"config", sheet.json4}, {"attachments", attachments4}}));
      data["objectiveQuestions"].append(
          Row({{"paperTemplateId", "tpl-2"}, {"questionNum", "1"}, {"optionNum", 4}}));
      // The update in the answer key test sends neither pageNum nor note for this area, so their
      // survival shows that members are merged and the row is not replaced.
      data["secretAreas"].append(Row({{"paperTemplateId", "tpl-2"},
                                      {"volumeType", "A"},
                                      {"id", 7},
                                      {"pageNum", 2},
                                      {"leftTopX", 1},
                                      {"rightBottomX", 9},
                                      {"note", "kept"}}));
    });
  }

  // Optional because the folder is named after the running test: it is created in SetUp and
  // removed in TearDown, not with the fixture object.
  std::optional<ScopedConfigHome> m_configHome;
};

// ListExams returns the number of rows the server sent, while the list holds those left after
// filtering. With the third argument false, or with the setting at 1, both seeded exams come
// through; otherwise the one with state 7 is dropped.
TEST_F(TemplatesTest, HiddenStateExamsAreShownOnlyByTheSetting) {
  std::list<_EXAM_ITEM> exams;
  EXPECT_EQ(m_client.ListExams(m_errorText, true, 0, exams), 2);
  ASSERT_EQ(exams.size(), 1u);
  const _EXAM_ITEM &first = exams.front();
  EXPECT_EQ(first.id, "e-1");
  EXPECT_EQ(first.schoolCountText, "12所");
  EXPECT_EQ(first.schoolCount, 12);
  EXPECT_TRUE(first.hasSplit && first.isLevel4 && !first.isLevel1);
  EXPECT_EQ(first.teachMode, 2);
  // The missing switch was written as 0.
  std::uint32_t stored = 99;
  // The result is the number of bytes read, 4 for a 32-bit value. The start value 99 shows that
  // the read really stored the 0.
  EXPECT_EQ(ReadRegistryValue("ExamViewCheck", &stored, sizeof stored), 4);
  EXPECT_EQ(stored, 0u);

  // Emptied before each further call so that the size reflects that call alone.
  exams.clear();
  EXPECT_EQ(m_client.ListExams(m_errorText, false, 0, exams), 2);
  EXPECT_EQ(exams.size(), 2u);

  const std::uint32_t on = 1;
  ASSERT_EQ(WriteRegistryValue("ExamViewCheck", &on, sizeof on), 0);
  exams.clear();
  EXPECT_EQ(m_client.ListExams(m_errorText, true, 0, exams), 2);
  ASSERT_EQ(exams.size(), 2u);
  const _EXAM_ITEM &archived = exams.back();
  EXPECT_EQ(archived.id, "778899");
  EXPECT_TRUE(archived.isLevel1);
  EXPECT_EQ(archived.schoolCount, 0);
  EXPECT_EQ(archived.teachMode, 0);

  // The three calls above each leave a request, and the last one is examined. Its page size of
  // 9999 rows lets one request fetch the whole list.
  const auto sent = m_server.RequestsTo("/mark/api/scanner/exam_page");
  ASSERT_FALSE(sent.empty());
  const Json::Value body = sent.back().JsonBody();
  EXPECT_EQ(body["pageableDto"]["size"], 9999);
  EXPECT_EQ(body["paramDto"]["userType"], 1);
}

// Reads the same four seeded rows with each course kind, then goes through the single-course
// lookups. A kind that does not use a member leaves its default, even when the server sent a
// value.
TEST_F(TemplatesTest, EveryCourseKindReadsItsOwnFields) {
  std::map<int, std::list<_EXAM_SUBJECT>> byKind;
  for (int kind : {0, 1, 2, 3})
    EXPECT_EQ(m_client.ListCourses(m_errorText, "e-1", byKind[kind], kind), 4) << kind;

  // The rows keep the server's order: c-math, c-phys-1, c-phys-2, c-chem. The front, next and back
  // checks below rely on it.
  const _EXAM_SUBJECT &math = byKind[0].front();
  EXPECT_EQ(math.courseName, "数学");
  EXPECT_EQ(math.paperTemplateId, "tpl-2");
  EXPECT_EQ(math.artCategory, 1);
  EXPECT_EQ(math.scanCount, 40);
  EXPECT_EQ(math.schoolTotalCount, 22);
  EXPECT_TRUE(math.hasSetTemplate);
  EXPECT_EQ(math.rescanCount, 0); // only kind 2 asks for it
  // The math row has no hasSplit member, so true is the default here, not a value that was read.
  EXPECT_TRUE(math.hasSplit);
  // A row without counts gets zeros, not the row before's.
  EXPECT_EQ(std::next(byKind[0].begin())->scanCount, 0);

  EXPECT_EQ(byKind[2].front().rescanCount, 3);
  // Counts the requests that asked for rescan numbers. Four have been sent so far, one per kind,
  // and just the one for kind 2 may carry the flag.
  int withRescans = 0;
  for (const auto &request : m_server.RequestsTo("/mark/api/scanner/list_courses/e-1"))
    withRescans += request.Query("isNeedRescanNum") == "true" ? 1 : 0;
  EXPECT_EQ(withRescans, 1);

  // Kind 3 is the one that fills in the platform course and the split flag: both physics halves
  // share one platform course, and c-chem, the last row, has its seeded false.
  const auto &split = byKind[3];
  EXPECT_EQ(std::next(split.begin())->platformCourseId, "pc-phys");
  EXPECT_EQ(std::next(split.begin(), 2)->platformCourseId, "pc-phys");
  EXPECT_TRUE(std::next(split.begin())->hasSplit);
  EXPECT_FALSE(split.back().hasSplit);
  EXPECT_TRUE(byKind[0].back().hasSplit); // kind 0 never reads it

  // Kind 1 identifies the course but leaves scanCount at 0, although the server sent 40.
  const _EXAM_SUBJECT &edit = byKind[1].front();
  EXPECT_EQ(edit.courseId, "c-math");
  EXPECT_EQ(edit.scanCount, 0);

  // The start value differs from the expected 1, so a call that left it untouched would be
  // noticed. This lookup returns 0 when the course is found and -1 when it is not.
  int status = -5;
  EXPECT_EQ(m_client.ListTemplateEditCourses(m_errorText, "e-1", "c-phys-2", status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(m_client.ListTemplateEditCourses(m_errorText, "e-1", "c-none", status), -1);

  // Unlike the lookup above, this one reports success as 200. It hands back yueJuanState and
  // objectiveCalculateState of the c-chem row.
  int marking = -1, objective = -1;
  EXPECT_EQ(m_client.ListSingleCourses(m_errorText, "e-1", "c-chem", marking, objective), 200);
  EXPECT_EQ(marking, 3);
  EXPECT_EQ(objective, 2);

  std::string url;
  EXPECT_EQ(m_client.FindCourseStudentZipUrl(m_errorText, "e-1", "c-math", url), 200);
  EXPECT_EQ(url, Endpoint() + "/varn-dev/students/c-math.zip");
  // The c-chem row has no studentZipUrl, which is reported as a negative result.
  EXPECT_LT(m_client.FindCourseStudentZipUrl(m_errorText, "e-1", "c-chem", url), 0);

  // Ids are percent-encoded into the path.
  std::list<_EXAM_SUBJECT> none;
  // Put into the path as it stands, the question mark would start a query and the server would see
  // exam e-1 with its four courses. Encoded, the whole text is one unknown id, so no rows come
  // back and the query stays empty.
  EXPECT_EQ(m_client.ListCourses(m_errorText, "e-1?kind=3&x", none, 0), 0);
  EXPECT_EQ(m_server.Requests().back().path, "/mark/api/scanner/list_courses/e-1?kind=3&x");
  EXPECT_TRUE(m_server.Requests().back().query.empty());
}

// Reads a page image as the template loaders do: path form first, bucket-host form next.
std::string ReadPage(NetwkServer &client, const std::string &url) {
  std::string bytes;
  // A negative result means the read failed. The second form is tried just in that case, and an
  // empty string tells the caller that neither worked.
  if (client.GetObjectByPath(&bytes, url.c_str()) < 0 &&
      client.GetObjectByUrl(&bytes, url.c_str()) < 0)
    return {};
  return bytes;
}

// Follows a template from the server to the recognizer: the config and page list are fetched, each
// page image is read from storage and copied into a global memory block, and the blocks go to
// config_setup. The rest covers optional outputs and the separate check list.
TEST_F(TemplatesTest, TemplatesAndTheirPagesSetUpARecognizer) {
  for (const char *id : {"tpl-2", "tpl-4"}) {
    std::string config;
    std::list<_PAGE_IMAGE> attachments;
    ASSERT_EQ(m_client.GetPaperTemplate(m_errorText, id, &config, &attachments), 200) << id;
    // The blocks own the memory, while pages holds the same handles in the raw array form that
    // config_setup takes. Both live until the end of the iteration, so the handles are valid
    // during the call.
    std::vector<win::UniqueHGlobal> blocks;
    std::vector<HGLOBAL> pages;
    for (const _PAGE_IMAGE &page : attachments) {
      const std::string bytes = ReadPage(m_client, page.url);
      ASSERT_FALSE(bytes.empty()) << page.url;
      HGLOBAL block = GlobalAlloc(GHND, bytes.size());
      // A block from GHND is movable, so its address holds only while it is locked. The temporary
      // guard keeps the lock until the end of this statement, which covers the copy.
      std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
      blocks.emplace_back(block);
      pages.push_back(block);
    }
    ImageResult recognizer;
    // The page count is 2 for tpl-2 and 4 for tpl-4, and 0 means the setup succeeded.
    EXPECT_EQ(recognizer.config_setup(config, static_cast<int>(pages.size()), pages.data()), 0)
        << id;
  }
  // Either output may be null when the other is wanted, and here just the pages are asked for.
  std::list<_PAGE_IMAGE> attachments;
  ASSERT_EQ(m_client.GetPaperTemplate(m_errorText, "tpl-4", nullptr, &attachments), 200);
  EXPECT_EQ(attachments.back().volumeType, "B");
  EXPECT_EQ(attachments.back().pageNum, 2);

  // With the request log cleared first, an empty log afterwards proves that a call with both
  // outputs null is refused before anything is sent.
  m_server.ClearRequests();
  EXPECT_EQ(m_client.GetPaperTemplate(m_errorText, "tpl-2", nullptr, nullptr), -1);
  EXPECT_TRUE(m_server.Requests().empty());

  std::string point;
  std::list<_PAGE_IMAGE> checkPages;
  EXPECT_EQ(m_client.FindConfigByPaperTemplateId(m_errorText, "tpl-2", &point, &checkPages), 200);
  EXPECT_EQ(point, "[{\"no\":1}]");
  ASSERT_EQ(checkPages.size(), 3u);
  // The seeded addresses carry no page numbers or volume, so pages are numbered 1, 2, 3 by
  // position and all get volume A.
  int expected = 1;
  for (const _PAGE_IMAGE &page : checkPages) {
    EXPECT_EQ(page.pageNum, expected++);
    EXPECT_EQ(page.volumeType, "A");
  }
  // The null entry becomes an empty address and keeps its place, so the third entry is still page
  // 3.
  EXPECT_EQ(std::next(checkPages.begin())->url, "");
}

// Writes a config, an answer key and secret areas, and reads each back through the client or from
// the server's data. Two of the posts must also leave a business tracking record.
TEST_F(TemplatesTest, AnswerKeysAndConfigsArePostedAndTracked) {
  const std::string config = "[{\"pagenum\":65537}]";
  EXPECT_EQ(m_client.SetPaperTemplateConfig(m_errorText, "tpl-2", &config), 200);
  // Empty and null configs are both refused with -1, and the read below shows that the stored
  // config is still the first one.
  const std::string empty;
  EXPECT_EQ(m_client.SetPaperTemplateConfig(m_errorText, "tpl-2", &empty), -1);
  EXPECT_EQ(m_client.SetPaperTemplateConfig(m_errorText, "tpl-2", nullptr), -1);
  std::string readBack;
  ASSERT_EQ(m_client.GetPaperTemplate(m_errorText, "tpl-2", &readBack, nullptr), 200);
  EXPECT_EQ(readBack, config);

  // Question "10" comes last and must stay at index 2 when posted: the order given is kept.
  _STANDARD_ANSWER key{"B", {{"1", "A"}, {"2", "BD"}, {"10", "C"}}};
  EXPECT_EQ(m_client.ScanStandardAnswers(m_errorText, "c-math", key), 200);
  const Json::Value posted = m_server.State().DataMember("answerKeys");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["volumeType"], "B");
  EXPECT_EQ(posted[0]["examCourseId"], "c-math");
  ASSERT_EQ(posted[0]["answerList"].size(), 3u);
  EXPECT_EQ(posted[0]["answerList"][2]["questionNo"], "10");
  EXPECT_EQ(posted[0]["answerList"][1]["answer"], "BD");

  // One business record for each successful post.
  ASSERT_TRUE(Eventually([&] { return m_server.State().TrackingRecords("biz").size() >= 2; }));
  // Waiting for at least two records and then requiring exactly two also exposes a surplus one,
  // such as for a refused config.
  const Json::Value records = m_server.State().TrackingRecords("biz");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["page"], "模板设置");
  EXPECT_EQ(records[1]["page"], "答案扫描");

  Json::Value questions;
  EXPECT_EQ(m_client.ListObjectiveQuestions(m_errorText, "tpl-2", questions), 200);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0]["questionNum"], "1");
  EXPECT_EQ(questions[0]["optionNum"], 4);

  // Secret areas travel as lists: a known "id" is updated member by member, a new one added.
  Json::Value areas(Json::arrayValue);
  // The id is the text "7" while the stored one is the number 7, and the two must still match.
  // Only the two coordinates are sent, so they change from 1 and 9 to 5 and 50.
  areas.append(Row({{"id", "7"}, {"leftTopX", 5}, {"rightBottomX", 50}}));
  areas.append(Row({{"paperTemplateId", "tpl-2"}, {"volumeType", "A"}, {"id", 8}, {"pageNum", 1}}));
  EXPECT_EQ(m_client.CreateOrModifySecretArea(m_errorText, areas), 200);
  Json::Value found;
  EXPECT_EQ(m_client.FindSecretArea(m_errorText, "tpl-2", "A", found), 200);
  ASSERT_TRUE(found.isArray());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["leftTopX"], 5);
  EXPECT_EQ(found[0]["rightBottomX"], 50);
  EXPECT_EQ(found[0]["pageNum"], 2);
  EXPECT_EQ(found[0]["note"], "kept");
  EXPECT_EQ(found[1]["id"], 8);
  // No area exists for volume B. That is a success with an empty list, and the two rows left in
  // found from the call before must be gone.
  EXPECT_EQ(m_client.FindSecretArea(m_errorText, "tpl-2", "B", found), 200);
  EXPECT_EQ(found.size(), 0u);
  // An object in place of a list gives a negative result.
  Json::Value notAList = Row({{"id", 7}});
  EXPECT_LT(m_client.CreateOrModifySecretArea(m_errorText, notAList), 0);
}

} // namespace
