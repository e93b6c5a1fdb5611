// A generated corpus becomes a course the client can scan against, and the summary shows
// what was posted for it, with whether each page image's object is stored.
#include <devserver/corpuscourse.h>
#include <devserver/devserver.h>
#include <devserver/router.h>
#include <devserver/state.h>
#include <devserver/ziparchive.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next step reads it. Binary mode keeps the bytes exactly as given.
void Write(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Gives each test a small corpus on disk: a template of two pages with their images, and two
// sheets with exam numbers. The folder is built before the test and removed after it.
class CorpusCourseTest : public testing::Test {
protected:
  void SetUp() override { WriteCorpus(); }
  void TearDown() override { fs::remove_all(m_folder); }

  // Deletes whatever is in the folder and writes it anew, so a test can damage the corpus and call
  // this again to get a whole one.
  void WriteCorpus() {
    // The test's name in the path keeps the tests out of each other's folders when they run at the
    // same time.
    m_folder =
        fs::temp_directory_path() /
        ("corpus-course-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_folder);
    Write(m_folder / "template.json", R"([{"pagenum":65537},{"pagenum":65538}])");
    Write(m_folder / "template" / "front.png", "front page bytes");
    Write(m_folder / "template" / "back.png", "back page bytes");
    // Listed out of order: the examinees follow the sheets' ids.
    Write(m_folder / "truth" / "0002.json", R"({"id":"0002","exam_number":"24070002"})");
    Write(m_folder / "truth" / "0001.json", R"({"id":"0001","exam_number":"24070001"})");
  }

  // The user id u-1 is the one the tests issue their sessions for.
  static Json::Value BaseFixture() {
    Json::Value fixture(Json::objectValue);
    Json::Value user(Json::objectValue);
    user["id"] = "u-1";
    user["account"] = "teacher01";
    user["password"] = "pw";
    fixture["users"].append(user);
    return fixture;
  }

  // Unwraps the "data" member of a reply. A failed request is reported with EXPECT, since ASSERT
  // cannot be used in a function that returns a value, and gives null. A body that does not parse
  // gives null too.
  static Json::Value Data(const httplib::Result &result) {
    EXPECT_TRUE(result);
    return result ? devserver::ParseText(result->body).value_or(Json::Value())["data"]
                  : Json::Value();
  }

  fs::path m_folder;
};

TEST_F(CorpusCourseTest, TheCourseServesTheCorpusTemplateItsStoredPagesAndOneExamineePerSheet) {
  devserver::DevServer server;
  server.Start(devserver::WithCorpusCourse(BaseFixture(), m_folder));
  // The session is taken straight from the server's state, so the test needs no login request.
  const httplib::Headers token{{"Token", server.State().IssueSession("u-1").token}};
  httplib::Client client("127.0.0.1", server.Port());

  const Json::Value courses = Data(
      client.Get(std::string("/mark/api/scanner/list_courses/") + devserver::kCorpusExamId, token));
  ASSERT_EQ(courses.size(), 1u);
  EXPECT_EQ(courses[0]["courseId"], devserver::kCorpusCourseId);
  EXPECT_EQ(courses[0]["paperTemplateId"], devserver::kCorpusTemplateId);

  const Json::Value found = Data(client.Get(
      std::string("/mark/api/scanner/find_by_paper_template_id/") + devserver::kCorpusTemplateId,
      token));
  // The configuration is expected as a string holding the text of template.json, not as a parsed
  // array.
  EXPECT_EQ(found["config"], R"([{"pagenum":65537},{"pagenum":65538}])");

  // The pages' addresses are this server's, and their objects are there.
  const Json::Value attachments = Data(
      client.Get(std::string("/mark/api/scanner/get_paper_template_attachments?paperTemplateId=") +
                     devserver::kCorpusTemplateId,
                 token));
  // The size is asserted before the loop indexes the pages, so a short list ends the test here.
  ASSERT_EQ(attachments.size(), 2u);
  const std::string base = server.BaseUrl("");
  const char *expected[] = {"front page bytes", "back page bytes"};
  for (Json::ArrayIndex page = 0; page < 2; ++page) {
    // The cast matters: Json::Value compares the type as well as the number, and a parsed 1 is a
    // signed integer while the loop index is unsigned.
    EXPECT_EQ(attachments[page]["pageNum"], static_cast<int>(page + 1));
    const std::string url = attachments[page]["url"].asString();
    // rfind with position 0 is a prefix test. The added slash keeps a longer port number from
    // passing: a base ending in :80 would otherwise also match :8080.
    ASSERT_EQ(url.rfind(base + "/", 0), 0u) << url;
    // Cutting off the base leaves the path to request. No token is sent, so the page images must
    // be served without one.
    const auto bytes = client.Get(url.substr(base.size()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->body, expected[page]);
  }

  // The archive's address names this server, whatever Host header the request carried.
  httplib::Headers forgedHost = token;
  // httplib sends a Host header supplied by the caller instead of its own, so this value really
  // reaches the server.
  forgedHost.emplace("Host", "evil.example");
  const std::string archiveUrl =
      Data(client.Get("/mark/api/scanner/find_course_student_zip_oss_url?examId=" +
                          std::string(devserver::kCorpusExamId) +
                          "&courseId=" + devserver::kCorpusCourseId,
                      forgedHost))
          .asString();
  ASSERT_EQ(archiveUrl.rfind(base + "/", 0), 0u) << archiveUrl;
  const auto archive = client.Get(archiveUrl.substr(base.size()));
  ASSERT_TRUE(archive);
  const auto entries = devserver::ReadZip(archive->body);
  // The archive must hold exactly one entry, whose content is the JSON list of students.
  ASSERT_TRUE(entries && entries->size() == 1u);
  const Json::Value students = devserver::ParseText(entries->front().second).value();
  ASSERT_EQ(students.size(), 2u);
  // Sheet 0001 was written second but must come first, which shows the order follows the ids and
  // not the order of writing.
  EXPECT_EQ(students[0]["examNo"], "24070001");
  EXPECT_EQ(students[1]["examNo"], "24070002");
  EXPECT_EQ(students[0]["examRoomNo"], students[1]["examRoomNo"]);
}

TEST_F(CorpusCourseTest, AFolderThatIsNotACorpusIsRefused) {
  // Takes away one needed part at a time, from a freshly written corpus, so each refusal has a
  // single cause. With back.png gone, front.png is still there: one page without its image is
  // enough.
  for (const char *missing : {"template.json", "template/back.png", "truth"}) {
    WriteCorpus();
    fs::remove_all(m_folder / missing);
    EXPECT_THROW(devserver::WithCorpusCourse(BaseFixture(), m_folder), std::runtime_error)
        << missing;
  }
  WriteCorpus();
  // The two earlier sheets remain valid, so the refusal comes from this third one, which has an id
  // but no exam_number.
  Write(m_folder / "truth" / "0003.json", R"({"id":"0003"})");
  EXPECT_THROW(devserver::WithCorpusCourse(BaseFixture(), m_folder), std::runtime_error);
}

TEST_F(CorpusCourseTest, TheSummaryListsEachCoursesResultsAndPageImagesWithTheirObjects) {
  devserver::DevServer server;
  server.Start(devserver::WithCorpusCourse(BaseFixture(), m_folder));
  const httplib::Headers token{{"Token", server.State().IssueSession("u-1").token}};
  httplib::Client client("127.0.0.1", server.Port());
  // Keys have the form bucket, slash, object path. Only scans 1 and 2 are stored; scan 3 is posted
  // below without an object.
  server.State().PutObject("varn-dev/scans/1.jpg", "page one");
  server.State().PutObject("varn-dev/scans/2.jpg", "page two");
  const std::string course = devserver::kCorpusCourseId;
  // Null is the data expected from this post and the next one. What the server kept of them is
  // checked through the summary.
  ASSERT_EQ(Data(client.Post(
                "/mark/api/scanner/create_scan_result_batch", token,
                R"([{"examCourseId":")" + course +
                    R"(","examNo":"24070001","objectiveAnswerStr":"1:A,2:C,","isAbsent":0}])",
                "application/json")),
            Json::Value());
  // Path form, virtual-host form, and an image whose object never arrived.
  const std::string papers =
      R"([{"examCourseId":")" + course + R"(","examNo":"24070001","pageNum":1,"url":")" +
      server.BaseUrl("/varn-dev/scans/1.jpg") + R"("},{"examCourseId":")" + course +
      R"(","examNo":"24070001","pageNum":2,"url":"https://varn-dev.oss.invalid/scans/2.jpg?x=1"},)" +
      R"({"examCourseId":")" + course +
      R"(","examNo":"24070002","pageNum":1,"url":"https://varn-dev.oss.invalid/scans/3.jpg"}])";
  ASSERT_EQ(Data(client.Post("/mark/api/scanner/create_student_papers_batch", token, papers,
                             "application/json")),
            Json::Value());

  const auto reply = client.Get("/devserver/summary");
  ASSERT_TRUE(reply);
  const Json::Value summary = devserver::ParseText(reply->body).value();
  ASSERT_EQ(summary["courses"].size(), 1u);
  const Json::Value &held = summary["courses"][0];
  EXPECT_EQ(held["examId"], devserver::kCorpusExamId);
  ASSERT_EQ(held["results"].size(), 1u);
  EXPECT_EQ(held["results"][0]["examNo"], "24070001");
  // The answer string comes back as posted, with its trailing comma.
  EXPECT_EQ(held["results"][0]["answers"], "1:A,2:C,");
  // The images are expected in posting order, so index 2 is the one without an object. It is
  // listed all the same, with stored set to false.
  ASSERT_EQ(held["pageImages"].size(), 3u);
  EXPECT_TRUE(held["pageImages"][0]["stored"].asBool());
  EXPECT_TRUE(held["pageImages"][1]["stored"].asBool());
  EXPECT_FALSE(held["pageImages"][2]["stored"].asBool());
  EXPECT_EQ(held["pageImages"][2]["examNo"], "24070002");
}

} // namespace
