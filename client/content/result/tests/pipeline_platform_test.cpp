// The scan pipeline against devserver: a course's template, page images and examinee
// archive load (and fail with the texts the operator sees), and generated sheets pushed
// through the queue come back recognised and matched to their examinees.
#include "pipeline_fixture.h"

#include "../../../network/tests/network_scan_fixture.h"

#include <content/result/contentrescan.h>
#include <content/result/studentarchive.h>
#include <network/replyvalues.h>

#include <devserver/ziparchive.h>
#include <sheetgen/corpus.h>
#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <win/providers.h>

#include <opencv2/imgcodecs.hpp>

#include <set>

#include <unistd.h>

using namespace pagetest;
using namespace pipelinetest;

namespace {

namespace fs = std::filesystem;

// The generated answer sheet every course of these tests uses.
struct GeneratedCourse {
  // Kept along with the finished texts because MakeSheet needs the template and its blank pages to
  // produce filled sheets.
  sheetgen::SheetTemplate sheet;
  std::string json;
  std::array<cv::Mat, 2> blank;
  std::string front;
  std::string back;
};

// Returns the encoded bytes as a string, the form in which devserver stores objects, so a
// downloaded page can be compared byte for byte.
std::string Png(const cv::Mat &image) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Built on first use and then shared by all tests of the process, since rendering the pages again
// for each would yield the same result. Callers get a const reference and must not rely on
// changing it.
const GeneratedCourse &Generated() {
  static const GeneratedCourse generated = [] {
    GeneratedCourse out;
    out.sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    out.json = sheetgen::TemplateToJson(out.sheet);
    out.blank = sheetgen::RenderTemplatePages(out.sheet);
    out.front = Png(out.blank[0]);
    out.back = Png(out.blank[1]);
    return out;
  }();
  return generated;
}

Json::Value Row(std::initializer_list<std::pair<const char *, Json::Value>> members) {
  Json::Value row(Json::objectValue);
  for (const auto &[key, value] : members)
    row[key] = value;
  return row;
}

// The entry is packed as it stands, valid JSON or not, which lets the tests make archives that
// open correctly but hold the wrong content.
std::string ArchiveOf(const std::string &entry) {
  return devserver::MakeZip({{"students.json", entry}});
}

// Runs a TestPipeline against a devserver started for each test, with a logged-in client. The page
// pointer is handed to the host, and closing the page there ends its life, so a test that closes
// it must put a new one in place before TearDown uses it.
class PipelinePlatform : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    Providers scripted;
    // Records the text and answers at once, so a failure message neither blocks the test nor needs
    // an operator.
    scripted.messageBox = [this](const MessageBoxRequest &request) {
      shown.push_back(request.text);
      return 1;
    };
    m_providers.emplace(scripted);

    // The order matters: settings and seeded addresses contain the server's address, so the server
    // starts first, and the login has to succeed before the client is installed and a page is made
    // that uses it.
    m_server.Start(ScanFixture());
    m_client.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
    SeedPlatform();
    std::string error, name, role, region, area;
    ASSERT_EQ(m_client.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
    m_installed.emplace(m_client);

    page = new TestPipeline(&host->Task());
    host->Adopt(page);
    Choose(*page, "c-math", "tpl-2");
  }
  void TearDown() override {
    // Workers stop before the page closes, and messages are settled on both sides of it, so that
    // nothing still queued reaches a page that is gone. The client and the global settings are
    // released only after that.
    page->StopWorkers();
    Settle();
    host->ClosePage();
    Settle();
    m_installed.reset();
    m_client.StopRefreshThread();
    net::SetTransportOptions({});
    // A global that one of the tests sets; left in place, it would filter the examinees of later
    // tests.
    g_strAreaId.clear();
    PageTest::TearDown();
  }

  std::string Endpoint() const { return m_server.BaseUrl(""); }

  // Templates tpl-2 (two pages) and tpl-4 (the same pages again as volume B), and courses
  // whose archive or template is broken in one way each.
  void SeedPlatform() {
    const GeneratedCourse &course = Generated();
    devserver::ServiceState &state = m_server.State();
    state.PutObject("varn-dev/templates/1.png", course.front);
    state.PutObject("varn-dev/templates/2.png", course.back);
    // The address depends only on the page number, so both volumes share the same two images.
    auto page = [&](const char *volume, int number) {
      return Row({{"pageNum", number},
                  {"volumeType", volume},
                  {"url", Endpoint() + "/varn-dev/templates/" + std::to_string(number) + ".png"}});
    };
    Json::Value two(Json::arrayValue), four(Json::arrayValue);
    // Listed out of volume order: the loader sorts them.
    four.append(page("B", 1));
    four.append(page("B", 2));
    for (Json::Value *list : {&two, &four}) {
      list->append(page("A", 1));
      list->append(page("A", 2));
    }
    Json::Value pages;
    Json::Reader().parse(course.json, pages);
    // The bound is fixed at 2 because the array grows inside the loop; using its size would never
    // end.
    for (Json::ArrayIndex p = 0; p < 2; ++p) {
      // A copy, so the page of the first volume keeps its number.
      Json::Value second = pages[p];
      // Raises the upper half by one and keeps the page in the lower 16 bits: 65537 (0x10001)
      // becomes 131073 (0x20001), the same page in the next volume.
      second["pagenum"] = second["pagenum"].asInt() + 0x10000;
      pages.append(second);
    }
    Json::Value missing = two;
    // Nothing is stored under this name, so the template's text and first page load and its second
    // page fails.
    missing[1]["url"] = Endpoint() + "/varn-dev/templates/none.png";
    // Each archive fails one step later than the one before: it is no zip, its entry is no JSON,
    // the JSON is an object instead of a list, and the list holds an exam number that is not a
    // string.
    state.PutObject("varn-dev/archives/not-a-zip.zip", "PK but not really");
    state.PutObject("varn-dev/archives/not-json.zip", ArchiveOf("examNo,name"));
    state.PutObject("varn-dev/archives/object.zip", ArchiveOf(R"({"examNo":"1"})"));
    state.PutObject("varn-dev/archives/shape.zip", ArchiveOf(R"([{"examNo":20240001}])"));
    state.WithData([&](Json::Value &data) {
      auto addTemplate = [&](const char *id, const std::string &config, const Json::Value &list) {
        data["templates"].append(Row({{"id", id}, {"config", config}, {"attachments", list}}));
      };
      addTemplate("tpl-2", course.json, two);
      addTemplate("tpl-4", CompactJson(pages), four);
      addTemplate("tpl-text", "not json", two);
      addTemplate("tpl-nopage", R"([{"pagenum":65537},{"absent":{}}])", two);
      addTemplate("tpl-missing", course.json, missing);
      // These courses use the intact template tpl-2, so a failure can come only from their
      // archive.
      for (const char *name : {"not-a-zip", "not-json", "object", "shape"})
        data["courses"].append(
            Row({{"examId", "e-1"},
                 {"courseId", std::string("c-") + name},
                 {"courseName", name},
                 {"paperTemplateId", "tpl-2"},
                 {"studentZipUrl", Endpoint() + "/varn-dev/archives/" + name + ".zip"}}));
    });
  }

  // A template because the tests choose courses on both TestPipeline and ContentRescan, each of
  // which gives access to these members. The exam is the same for all.
  template <class Page> static void Choose(Page &target, const char *course, const char *tpl) {
    target.m_strExamId = "e-1";
    target.m_strCourseId = course;
    target.m_strTemplateId = tpl;
  }

  // Counts by substring, so "/files/students/" covers the archives of all courses. The count runs
  // from the last ClearRequests, or from the server's start.
  std::size_t Requests(const std::string &pathPart) {
    std::size_t count = 0;
    for (const auto &request : m_server.Requests())
      count += request.path.find(pathPart) != std::string::npos;
    return count;
  }

  TestPipeline *page = nullptr;
  // Texts of the message boxes, not to be confused with page->shown, which holds results.
  std::vector<std::string> shown;
  devserver::DevServer m_server;
  NetwkServer m_client;

private:
  // Declared last and therefore destroyed first, while the client and the list of shown texts they
  // refer to still exist.
  std::optional<ScopedProviders> m_providers;
  std::optional<ScopedNetwkServer> m_installed;
};

TEST_F(PipelinePlatform, ACourseLoadsItsTemplatePagesAndExamineesOnce) {
  page->Reset(true, 0);
  Settle();
  ASSERT_TRUE(shown.empty()) << shown.front();
  ASSERT_EQ(page->loaded.size(), 1u);
  EXPECT_EQ(page->loaded[0], page->m_uPageFlags);
  EXPECT_EQ(page->m_nTemplatePages, 2);
  EXPECT_EQ(page->m_strTemplate, Generated().json);
  // Equal to the stored bytes, so the page keeps the images as downloaded and does not encode them
  // anew.
  EXPECT_EQ(BytesOf(page->m_hTemplatePages[0]), Generated().front);
  EXPECT_EQ(BytesOf(page->m_hTemplatePages[1]), Generated().back);
  EXPECT_EQ(page->m_hTemplatePages[2], nullptr);
  EXPECT_EQ(page->m_vecTemplateUrls.size(), 2u);

  // The doubled exam number keeps its first examinee; no room files under its own name.
  ASSERT_EQ(page->m_mapStudents.size(), 5u);
  EXPECT_EQ(page->m_mapStudents.at("20240003").name, "赵敏");
  EXPECT_EQ(page->m_mapStudents.at("20240005").examRoomNo, kNoExamRoom);
  EXPECT_TRUE(page->m_mapStudents.at("20240005").classId.empty());
  EXPECT_EQ(page->m_mapStudents.at("20240001").nCategory, 1);
  ASSERT_EQ(page->m_mapRoomStudents.size(), 4u);
  const _ROOM_STUDENTS &room = page->m_mapRoomStudents.at("101");
  EXPECT_EQ(room.students.size(), 2u);
  // Searching backwards from position 0 can match only there, so this tests how the name begins.
  // What follows the bracket is left open, apart from the final slash.
  EXPECT_EQ(room.folder.rfind("第一中学_101_[", 0), 0u) << room.folder;
  EXPECT_EQ(room.folder.back(), '/');
  EXPECT_EQ(page->m_mapRoomStudents.at(kNoExamRoom).students.front()->examNo, "20240005");
  EXPECT_EQ(page->m_mapSchools.size(), 3u);

  // The same course again: the archive is not downloaded a second time.
  m_server.ClearRequests();
  page->Reset(true, 0);
  Settle();
  EXPECT_EQ(page->loaded.size(), 2u);
  // The platform is still asked for the archive's address; it is the download itself that is
  // skipped.
  EXPECT_EQ(Requests("find_course_student_zip_oss_url"), 1u);
  EXPECT_EQ(Requests("/files/students/"), 0u);
  EXPECT_EQ(page->m_mapStudents.size(), 5u);
}

TEST_F(PipelinePlatform, AFailedArchiveDownloadIsDownloadedAgainByTheNextLoad) {
  // The failure hits the archive and not the request for its address, so the loader knows where to
  // look but gets no data.
  m_server.AddFault(devserver::Fault::Status("/files/students/e-1/c-math.zip", 500));
  page->Reset(true, 0);
  Settle();
  EXPECT_TRUE(page->loaded.empty()) << "scanning stays disabled";
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(page->m_mapStudents.empty());

  m_server.ClearRequests();
  // The same course as before: had the failed attempt been remembered as loaded, the download
  // would be skipped here and the examinees would stay empty.
  page->Reset(true, 0);
  Settle();
  EXPECT_EQ(shown.size(), 1u) << shown.back();
  EXPECT_EQ(Requests("/files/students/e-1/c-math.zip"), 1u);
  ASSERT_EQ(page->loaded.size(), 1u);
  EXPECT_EQ(page->m_mapStudents.size(), 5u);
  EXPECT_EQ(page->m_mapRoomStudents.size(), 4u);
}

TEST_F(PipelinePlatform, TheRescanPageDownloadsTheArchiveEveryTime) {
  // From here until the new page is made below, the fixture's pointer refers to a closed page and
  // must not be used.
  host->ClosePage();
  auto *rescan = Open<ContentRescan>();
  Settle();
  Choose(*rescan, "c-math", "tpl-2");
  m_server.ClearRequests();
  for (int i = 0; i < 2; ++i) {
    rescan->Reset(true, 0);
    Settle();
  }
  EXPECT_TRUE(shown.empty());
  // One download for each load, where the pipeline page makes one for both.
  EXPECT_EQ(Requests("/files/students/e-1/c-math.zip"), 2u);
  host->ClosePage();
  // TearDown stops the workers of this pointer, so it needs a live page again.
  page = new TestPipeline(&host->Task());
  host->Adopt(page);
}

TEST_F(PipelinePlatform, ACourseSplitByCategoryLoadsBothArchivesAndTheFirstTemplate) {
  // Two courses and two templates, each pair joined by a colon. The second template is not valid
  // JSON, so the load could not succeed if it were used; the request count below shows that it is
  // not even fetched.
  Choose(*page, "c-phys-1:c-phys-2", "tpl-4:tpl-text");
  page->Reset(true, 3);
  Settle();
  ASSERT_TRUE(shown.empty()) << shown.front();
  EXPECT_EQ(Requests("/files/students/e-1/c-phys-1.zip"), 1u);
  EXPECT_EQ(Requests("/files/students/e-1/c-phys-2.zip"), 1u);
  EXPECT_EQ(Requests("tpl-text"), 0u);
  // Two pages for each of two volumes. As the volumes share their images, the loop expects front,
  // back, front, back.
  EXPECT_EQ(page->m_nTemplatePages, 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(BytesOf(page->m_hTemplatePages[i]), i % 2 ? Generated().back : Generated().front);
  // Sorted by volume: A's pages first.
  EXPECT_NE(page->m_vecTemplateUrls[0].find("/1.png"), std::string::npos);
  EXPECT_NE(page->m_vecTemplateUrls[2].find("/1.png"), std::string::npos);
  EXPECT_EQ(page->m_mapStudents.size(), 5u);

  // A two-page template afterwards releases the pages of the second volume.
  Choose(*page, "c-math", "tpl-2");
  // The page goes from four pages to two, and the handles past the new count must be cleared, not
  // merely ignored.
  page->Reset(true, 0);
  Settle();
  EXPECT_EQ(page->m_nTemplatePages, 2);
  EXPECT_EQ(page->m_hTemplatePages[2], nullptr);
  EXPECT_EQ(page->m_hTemplatePages[3], nullptr);
}

TEST_F(PipelinePlatform, FailuresReachTheOperatorWithTheirTexts) {
  struct Case {
    const char *course;
    const char *tpl;
    int result;
    const char *message; // null: whatever the last platform reply said
  };
  // A result of 0 stands for any negative value; other values must match exactly. The c-math rows
  // have a good archive and fail in the template, the others fail in the archive.
  const Case cases[] = {
      {"c-none", "tpl-2", 0, "考生名单不存在"},       {"c-not-a-zip", "tpl-2", -13, "解压数据出错"},
      {"c-not-json", "tpl-2", -13, "非法的json格式"}, {"c-object", "tpl-2", -1, "非法的json格式"},
      {"c-shape", "tpl-2", -1, "非法的json格式"},     {"c-math", "tpl-text", -1, nullptr},
      {"c-math", "tpl-nopage", -1, nullptr},          {"c-math", "tpl-missing", 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.course) + " " + c.tpl);
    Choose(*page, c.course, c.tpl);
    // Several rows expect the same text, so without this marker a message left by the previous row
    // could pass for the new one.
    page->m_strMessage = "before";
    // The template is loaded only when the examinees were, so an error from the archive is not
    // covered by a later one.
    int result = page->LoadStudents(0);
    if (result >= 0)
      result = page->LoadTemplate(0);
    if (c.result == 0)
      EXPECT_LT(result, 0);
    else
      EXPECT_EQ(result, c.result);
    if (c.message) {
      EXPECT_EQ(page->m_strMessage, c.message);
    }
  }
  // Through the overlay, the failure text is shown and the page stays without template.
  page->loaded.clear();
  Choose(*page, "c-not-json", "tpl-2");
  page->Reset(true, 0);
  Settle();
  EXPECT_TRUE(page->loaded.empty());
  // Exactly one text, from the Reset just above: the direct calls in the loop set the message but
  // showed no box.
  EXPECT_EQ(shown, (std::vector<std::string>{"非法的json格式"}));
}

TEST_F(PipelinePlatform, ExamineesOfOtherSchoolsStayOutOfAnOrganisationsExam) {
  // Assigns the exam to an organisation and makes s-1 the operator's own school. Of the five
  // examinees the three of that school remain, and of the three schools only that one.
  page->m_mapExamOrg["e-1"] = "org-1";
  g_strAreaId = "s-1";
  page->Reset(true, 0);
  Settle();
  for (const auto &[examNo, student] : page->m_mapStudents)
    EXPECT_EQ(student.schoolId, "s-1") << examNo;
  EXPECT_EQ(page->m_mapStudents.size(), 3u);
  EXPECT_EQ(page->m_mapSchools.size(), 1u);
}

TEST_F(PipelinePlatform, GeneratedSheetsComeBackRecognisedAndMatchedToTheirExaminees) {
  const GeneratedCourse &course = Generated();
  const sheetgen::Profile profile = *sheetgen::FindProfile("clean");
  std::vector<sheetgen::GeneratedSheet> sheets;
  // Seed and index fix the content of each sheet, so a failing run can be repeated.
  for (int i = 0; i < 6; ++i)
    sheets.push_back(sheetgen::MakeSheet(course.sheet, course.blank, profile, 11, i));
  // Has to happen before Reset, which loads the examinees. Each gets the number written on one
  // sheet, so a sheet finds its examinee only if its number was read correctly.
  m_server.State().WithData([&](Json::Value &data) {
    int n = 0;
    for (const auto &sheet : sheets)
      data["students"].append(Row({{"examId", "e-1"},
                                   {"examNo", sheet.truth.numberText},
                                   {"name", "考生" + std::to_string(++n)},
                                   {"schoolId", "s-2"},
                                   {"schoolName", "第二中学"},
                                   {"examRoomNo", "202"},
                                   {"seatNo", std::to_string(n)},
                                   {"artCategory", 1}}));
  });
  page->Reset(true, 0);
  Settle();
  ASSERT_EQ(page->loaded.size(), 1u);

  // Set before the workers start, since they read it in OnImageMatchT.
  page->matchStudents = true;
  page->StartWorkers(true);
  for (const auto &sheet : sheets) {
    _IMAGE_EVENT event;
    for (int k = 0; k < 2; ++k) {
      std::vector<unsigned char> bytes;
      cv::imencode(".png", sheet.scans[k], bytes);
      // Each page gets a block of its own, which goes into the pipeline with the event; the test
      // does not free it.
      event.pageImages[k] = GlobalAlloc(GHND, bytes.size());
      std::memcpy(win::GlobalLockGuard(event.pageImages[k]).data(), bytes.data(), bytes.size());
    }
    ASSERT_EQ(page->PushRecogImage(event), 1);
  }
  // First waits for the workers without pumping, then pumps until the page has received each
  // result. By then no sheet is under way, so matched can be read without its lock.
  page->WaitMatched(sheets.size());
  PumpUntil([&] { return page->shown.size() == sheets.size(); });
  EXPECT_EQ(page->m_nFirstError, 0);
  std::set<std::string> numbers;
  for (const Matched &paper : page->matched) {
    EXPECT_GE(paper.result, 0) << paper.answer.examNo;
    // Only bit 4 of the mask has to be clear; the other bits are not checked.
    EXPECT_EQ(paper.errorMask & (1u << 4), 0u) << paper.answer.examNo;
    EXPECT_EQ(paper.student.examNo, paper.answer.examNo);
    EXPECT_EQ(paper.student.examRoomNo, "202");
    EXPECT_FALSE(paper.pages[0].empty());
    numbers.insert(paper.answer.examNo);
  }
  std::set<std::string> expected;
  for (const auto &sheet : sheets)
    expected.insert(sheet.truth.numberText);
  // Sets drop duplicates, so two sheets with one number could hide a lost paper. This makes sure
  // that the numbers differ; comparing as sets leaves the order open, because the workers may
  // finish in any order.
  EXPECT_EQ(expected.size(), sheets.size());
  EXPECT_EQ(numbers, expected);
}

} // namespace
