// Scanned papers reaching the platform: page uploads, the two kinds of batch rows, the
// submission's lists and template steps, and the queries that see them afterwards.
#include "network_scan_fixture.h"

#include "globals.h"
#include "replyvalues.h"

#include <array>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char kBatchImages[] = "/mark/api/scanner/create_student_papers_batch";
constexpr char kBatchResults[] = "/mark/api/scanner/create_scan_result_batch";

// Two template pages with choice areas 1, 2 and 3, double-sided unless told.
Json::Value TestTemplate(const std::string &id, bool singleSided) {
  // The third entry, with choice area 9, has no attachment below. It lets a test show that answer
  // entries are made for the first two pages only.
  Json::Value config = *ParseJson(R"([
      {"pagenum": 65537, "choice": [{"index": 1}, {"index": 2}]},
      {"pagenum": 65538, "choice": [{"index": 3}]},
      {"pagenum": 65539, "choice": [{"index": 9}]}])");
  // The flag sits on the third entry, beyond the two pages in use, and still makes the whole
  // template single-sided: a blank paper on tpl-s gets one page.
  if (singleSided)
    config[2]["isSingle"] = true;
  Json::Value row(Json::objectValue);
  row["id"] = id;
  row["config"] = CompactJson(config);
  for (int page = 1; page <= 2; ++page) {
    Json::Value attachment(Json::objectValue);
    attachment["pageNum"] = page;
    attachment["volumeType"] = "A";
    attachment["url"] =
        "https://store.invalid/varn-dev/" + id + "/" + std::to_string(page) + ".png";
    row["attachments"].append(attachment);
  }
  return row;
}

// A record with enough filled in to tell rows apart later. The category picks the submission's
// list: 0 and 3 the common one, 1 and 2 the lists of the two course halves. Pages are numbered
// from 1 in the order of urls, so the second gets md5-2 and size 1002.
RESULT_DATA Paper(const std::string &examNo, int category, std::vector<std::string> urls = {}) {
  RESULT_DATA paper;
  paper.examNo = examNo;
  paper.name = "考生" + examNo;
  paper.schoolId = "s-1";
  paper.examRoom = "101";
  paper.seatNo = "01";
  paper.classId = "cl-1";
  paper.volumeType = "A";
  paper.objectiveAnswerStr = "1:A&100,";
  paper.nCategory = category;
  int page = 1;
  for (const std::string &url : urls) {
    _PAGE_IMAGE image;
    image.pageNum = page++;
    image.width = 1654;
    image.height = 2339;
    image.md5 = "md5-" + std::to_string(image.pageNum);
    image.size = 1000 + image.pageNum;
    image.suffix = "png";
    image.url = url;
    paper.images.push_back(image);
  }
  return paper;
}

// m_text receives what a submission reports, its local JSON or its error text, apart from the
// m_errorText of the other calls. Each test starts with the two extra templates and a folder of
// its own for page files.
class PapersTest : public ScanPlatformTest {
protected:
  void SetUp() override {
    ScanPlatformTest::SetUp();
    m_server.State().WithData([](Json::Value &data) {
      data["templates"].append(TestTemplate("tpl-2", false));
      data["templates"].append(TestTemplate("tpl-s", true));
    });
    m_folder = fs::temp_directory_path() /
               ("papers-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    ScanPlatformTest::TearDown();
    fs::remove_all(m_folder);
  }

  std::string PageFile(const std::string &name, const std::string &bytes) {
    const fs::path path = m_folder / name;
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // The paths of the batch posts since the last clear, in order.
  std::vector<std::string> BatchPosts() const {
    std::vector<std::string> paths;
    for (const auto &request : m_server.Requests())
      if (request.path == kBatchImages || request.path == kBatchResults)
        paths.push_back(request.path == kBatchImages ? "image" : "result");
    return paths;
  }

  // ids holds the exam, the course and the template; the last two may be pairs joined by ":", one
  // part for each course half. papers is not const because the submission writes back into the
  // records, for example a school id or answer entries. With localOnly the lists land in m_text
  // and the result is 0.
  int Submit(const std::string ids[3], std::list<RESULT_DATA> &papers, bool localOnly = false,
             bool frontOnly = false, bool templateStep = false) {
    return m_client.SubmitScanResults(m_text, ids, papers, localOnly, frontOnly, templateStep,
                                      false);
  }

  fs::path m_folder;
  std::string m_text;
};

// One scan session in which later steps count on earlier ones: the uploaded addresses become the
// first paper's pages, and the statistics, lists and checks near the end depend on the four papers
// posted in the middle. Moving a step changes the expected numbers.
TEST_F(PapersTest, ScannedPapersReachThePlatformAndItsQueries) {
  // The course's examinees as the scan pages load them.
  std::string url;
  ASSERT_EQ(m_client.FindCourseStudentZipUrl(m_errorText, "e-1", "c-math", url), 200);
  std::string archive;
  ASSERT_GT(m_client.DownloadUrl(m_errorText, url, &archive), 0);
  ASSERT_EQ(ArchiveArray(archive).size(), 6u);

  Json::Value sheet(Json::objectValue);
  sheet["isSingle"] = false;
  std::string urls[2];
  ASSERT_GT(m_client.UploadPaperImages(
                m_errorText, sheet,
                {PageFile("1.png", "front-bytes"), PageFile("2.png", "back-bytes")}, "e-1",
                "c-math", urls),
            0);
  std::string stored;
  ASSERT_GT(m_client.GetObjectByPath(&stored, urls[1].c_str()), 0);
  EXPECT_EQ(stored, "back-bytes");

  std::list<_SCAN_STATISTICS> before;
  // The temporary array lives until the whole statement ends, so the pointer from data() stays
  // valid during the call.
  ASSERT_EQ(m_client.FindScanStatistics(
                m_errorText, std::array<std::string, 2>{"e-1", "c-math"}.data(), "s-1", &before, 0),
            1);
  EXPECT_EQ(before.front().shouldScanTotal, 3);
  EXPECT_EQ(before.front().scannedTotal, 0);
  Json::Value counts;
  ASSERT_EQ(m_client.FindScanCountDetail(m_errorText, "c-math", counts), 200);
  EXPECT_EQ(counts["missNum"], 5);

  // Neither category on the mathematics course; a disputed paper posted after a clean one.
  const std::string math[3] = {"e-1", "c-math", "tpl-2"};
  // Only the first paper has pages, so the common image list gets two rows from it while the
  // result list gets one row from each paper.
  std::list<RESULT_DATA> papers{Paper("20240005", 0, {urls[0], urls[1]}), Paper("20240001", 0)};
  papers.front().status = 2;
  papers.back().status = 4;
  papers.back().isAbsent = 1;
  // The local-only text holds the six lists and posts nothing.
  m_server.ClearRequests();
  EXPECT_EQ(Submit(math, papers, true), 0);
  EXPECT_TRUE(BatchPosts().empty());
  const auto local = ParseJson(m_text);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->getMemberNames(), (std::vector<std::string>{"image", "image1", "image2",
                                                               "result", "result1", "result2"}));
  EXPECT_EQ((*local)["image"].size(), 2u);
  EXPECT_EQ((*local)["result"].size(), 2u);
  EXPECT_TRUE((*local)["image1"].empty());

  EXPECT_EQ(Submit(math, papers), 200) << m_text;
  EXPECT_EQ(BatchPosts(), (std::vector<std::string>{"image", "result"}));

  // Arts and science halves of the physics course, in one submission.
  const std::string physics[3] = {"e-1", "c-phys-1:c-phys-2", "tpl-4:tpl-4"};
  // The category 2 paper stands first here, yet its posts come second: the order follows the
  // lists, first half before second, not the records.
  std::list<RESULT_DATA> split{Paper("20240002", 2, {"https://store.invalid/varn-dev/p2.png"}),
                               Paper("20240003", 1, {"https://store.invalid/varn-dev/p3.png"})};
  split.front().status = 2;
  m_server.ClearRequests();
  EXPECT_EQ(Submit(physics, split), 200) << m_text;
  EXPECT_EQ(BatchPosts(), (std::vector<std::string>{"image", "image", "result", "result"}));
  const auto posts = m_server.RequestsTo(kBatchImages);
  EXPECT_EQ(posts[0].JsonBody()[0]["examCourseId"], "c-phys-1");
  EXPECT_EQ(posts[1].JsonBody()[0]["examCourseId"], "c-phys-2");

  Json::Value numbers(Json::arrayValue);
  for (const char *number : {"20240001", "20240002", "20240005", "20240007"})
    numbers.append(number);
  // numbers goes in as the question and comes back as the answer. 20240002 drops out because its
  // paper is on the physics course, and 20240007 because none was posted for it.
  ASSERT_EQ(m_client.CheckExist(m_errorText, "c-math", numbers), 200);
  EXPECT_EQ(numbers, *ParseJson(R"(["20240001","20240005"])"));

  std::list<std::string> pages;
  EXPECT_EQ(m_client.FindStudentPaper(m_errorText, "c-math", "20240005", &pages), 2);
  EXPECT_EQ(pages, (std::list<std::string>{urls[0], urls[1]}));

  // Clean and disputed lists sort by exam number; the disputed statuses in their own order
  // list the latest change first.
  std::list<RESULT_DATA> listed;
  int total = 0;
  const std::string courseIds[2] = {"e-1", "c-math"};
  // Four papers are posted by now, two of them on c-math. With statuses 4, 2, 5 and one course,
  // both come back and 20240001 sorts first.
  EXPECT_EQ(m_client.ScanResultPage(m_errorText, courseIds, "", &listed, 1, 10, &total, false,
                                    false, "", "", "", 4, 2, 5, false),
            2);
  EXPECT_EQ(listed.front().examNo, "20240001");
  EXPECT_EQ(listed.front().examCourseName, "数学");
  EXPECT_EQ(listed.front().isAbsent, 1);
  // The last argument widens the search to other courses, which adds 20240002 with status 2.
  // 20240003 was posted without a status being set and is not among the three.
  EXPECT_EQ(m_client.ScanResultPage(m_errorText, courseIds, "", &listed, 1, 10, &total, false,
                                    false, "", "", "", 2, 4, 5, true),
            3);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(listed.front().examNo, "20240002"); // posted last, from the other course
  EXPECT_EQ(listed.back().examNo, "20240005");
  EXPECT_EQ(m_client.ScanResultPage(m_errorText, courseIds, "", &listed, 1, 10, &total, true, false,
                                    "", "", "", 2, 4, 5, false),
            1);

  // Starts with a blank row so that front() would show it, with nothing scanned, if the call
  // appended to the list instead of replacing it.
  std::list<_SCAN_STATISTICS> after{_SCAN_STATISTICS{}};
  ASSERT_EQ(m_client.FindScanStatistics(m_errorText, courseIds, "s-1", &after, 0), 1);
  EXPECT_EQ(after.front().scannedTotal, 2);
  EXPECT_EQ(after.front().absentNum, 1);
  EXPECT_EQ(after.front().schoolName, "第一中学");
  ASSERT_EQ(m_client.FindScanCountDetail(m_errorText, "c-math", counts), 200);
  EXPECT_EQ(counts["missNum"], 3);
  std::list<RESULT_DATA> missing;
  const std::string missIds[3] = {"e-1", "c-math", "tpl-2"};
  EXPECT_EQ(
      m_client.MissScanResultPage(m_errorText, missIds, "", &missing, 1, 10, &total, "", "s-1", ""),
      1);
  // Still missing here although a paper was posted for this number: that one belongs to c-phys-2.
  EXPECT_EQ(missing.front().examNo, "20240002");

  // Validation, the rescan list, the version check and its package.
  const std::pair<const char *, int> validations[] = {{"2024 0001", 1}, {"20240001", 2},
                                                      {"20240002", 3},  {"20249999", 4},
                                                      {"20240003", 5},  {"20240006", 6}};
  // The pairs hold a number and its expected validType. 20240001 already has a paper on c-math;
  // 20240002 is the one asked for on c-phys-1, while its own paper was posted to c-phys-2.
  for (const auto &[number, type] : validations) {
    Json::Value reply;
    ASSERT_EQ(m_client.ValidScanStudent(m_errorText, type == 3 ? "c-phys-1" : "c-math", number,
                                        "s-1", reply),
              200);
    EXPECT_EQ(reply["validType"], type) << number;
  }
  Json::Value rescans;
  ASSERT_EQ(m_client.ListRescan(m_errorText, "c-math", rescans), 200);
  ASSERT_EQ(rescans.size(), 2u);
  EXPECT_EQ(m_client.FinishRescan(
                m_errorText, "c-math",
                {rescans[0]["studentSecret"].asString(), rescans[1]["studentSecret"].asString()}),
            200);
  ASSERT_EQ(m_client.ListRescan(m_errorText, "c-math", rescans), 200);
  EXPECT_TRUE(rescans.empty());

  Json::Value version;
  ASSERT_EQ(m_client.CheckVersion(m_errorText, version), 1);
  ASSERT_TRUE(version["updateUrl"].isString());
  EXPECT_FALSE(version["force"].asBool());
  std::string package;
  ASSERT_GT(m_client.DownloadUrl(m_errorText, version["updateUrl"].asString(), &package), 0);
  const auto entries = devserver::ReadZip(package);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);
  // An address that does not exist gives the HTTP status negated, both as the result and in the
  // message.
  EXPECT_EQ(m_client.DownloadUrl(m_errorText, version["updateUrl"].asString() + "x", &package),
            -404);
  EXPECT_EQ(m_errorText, "access server failed -404");
}

// Looks at the bodies sent, not at the rows returned, hence the null lists and totals. Sorting by
// latest change belongs to statuses 2, 4, 5 in just that order: 4, 2, 5 has the same values and 2,
// 4, 6 differs in one, and both sort by examNo.
TEST_F(PapersTest, QueryBodiesSortByTheStatusesAndSendOptionalMembersOnlyWhenSet) {
  g_strUserRoles = "XXGLY";
  struct Case {
    int statuses[3];
    bool absentOnly, offenderOnly, allCourses;
    const char *sort, *property;
  };
  const Case cases[] = {
      {{2, 4, 5}, false, false, false, "desc", "updated_at"},
      {{4, 2, 5}, true, false, false, "asc", "examNo"},
      {{2, 4, 6}, false, true, true, "asc", "examNo"},
      {{0, 1, 2}, true, true, false, "asc", "examNo"},
  };
  const std::string ids[2] = {"e-1", "c-math"};
  for (const Case &c : cases) {
    ASSERT_GE(m_client.ScanResultPage(m_errorText, ids, "2024", nullptr, 2, 5, nullptr,
                                      c.absentOnly, c.offenderOnly, "cty-1", "s-1", "101",
                                      c.statuses[0], c.statuses[1], c.statuses[2], c.allCourses),
              0);
    const Json::Value body = m_server.Requests().back().JsonBody();
    const Json::Value &param = body["paramDto"];
    EXPECT_EQ(body["pageableDto"]["sort"], c.sort);
    EXPECT_EQ(body["pageableDto"]["sortProperties"],
              *ParseJson(std::string("[\"") + c.property + "\"]"));
    // A flag that is off must be left out of the body, which is why membership is tested and not
    // the value false.
    EXPECT_EQ(param.isMember("isAbsent"), c.absentOnly);
    EXPECT_EQ(param.isMember("isOffender"), c.offenderOnly);
    if (c.absentOnly) {
      EXPECT_EQ(param["isAbsent"], true);
    }
    EXPECT_EQ(param["examCourseId"], c.allCourses ? "" : "c-math");
    EXPECT_EQ(param["statusList"][1], c.statuses[1]);
    EXPECT_EQ(param["roleCode"], "XXGLY");
    EXPECT_EQ(param["scanAccountId"], "");
    EXPECT_EQ(param["examRoom"], "101");
  }
  g_strUserRoles.clear();

  for (const int category : {0, 2}) {
    ASSERT_GE(
        m_client.StudentPage(m_errorText, "e-1", "", nullptr, 1, 5, nullptr, category, "", ""), 0);
    const Json::Value body = m_server.Requests().back().JsonBody();
    EXPECT_EQ(body["paramDto"].isMember("artCategory"), category != 0);
    EXPECT_EQ(body["pageableDto"]["sortProperties"], *ParseJson(R"([""])"));
  }

  const std::string missIds[3] = {"e-1", "c-math", "tpl-2"};
  ASSERT_GE(
      m_client.MissScanResultPage(m_errorText, missIds, "", nullptr, 1, 5, nullptr, "", "", "101"),
      0);
  const Json::Value miss = m_server.Requests().back().JsonBody()["paramDto"];
  EXPECT_EQ(miss["paperTemplateId"], "tpl-2");
  EXPECT_EQ(miss["statusList"], *ParseJson("[0,1,2]"));

  // Ids go into queries percent-encoded.
  std::list<_SCAN_STATISTICS> rows;
  ASSERT_GE(m_client.FindScanStatistics(m_errorText, ids, "s-1&countyId=x", &rows, 2), 0);
  // Unencoded, the "&" would end the value after s-1 and start another parameter; here the server
  // reads the whole text back as one.
  EXPECT_EQ(m_server.Requests().back().Query("countyId"), "s-1&countyId=x");
  EXPECT_EQ(m_client.FindScanStatistics(m_errorText, ids, "s-1", &rows, 3), -87);
}

// Covers how a record changes on its way into a row: an added examinee loses name, room, seat and
// class, an unlinked room becomes empty, an empty school becomes "-1", and a paper with its own
// course keeps it. The ids are pairs, so a row also shows which half it took.
TEST_F(PapersTest, ResultRowsFollowTheRecordRules) {
  const std::string ids[3] = {"e-1", "c-phys-1:c-phys-2", "tpl-4:tpl-5"};
  std::list<RESULT_DATA> papers;
  RESULT_DATA added = Paper("20248888", 1);
  added.isAdd = 1;
  papers.push_back(added);
  RESULT_DATA noRoom = Paper("20240001", 2, {"u1", "u2", "u3", "u4"});
  // This text says that no exam room is linked; the row must carry an empty room and not these
  // words.
  noRoom.examRoom = "未关联考场";
  noRoom.schoolId.clear();
  papers.push_back(noRoom);
  // A paper of another course keeps its own course and template.
  RESULT_DATA other = Paper("20240003", 0);
  other.examCourseId = "c-math";
  other.paperTemplateId = "tpl-2";
  papers.push_back(other);

  ASSERT_EQ(Submit(ids, papers, true, true), 0);
  const Json::Value text = *ParseJson(m_text);
  const Json::Value &addedRow = text["result1"][0];
  EXPECT_TRUE(addedRow["isAdd"].asBool());
  for (const char *key : {"name", "examRoom", "seatNo", "classId"})
    EXPECT_EQ(addedRow[key], "") << key;
  EXPECT_EQ(addedRow["examCourseId"], "c-phys-1");
  EXPECT_EQ(addedRow["paperTemplateId"], "tpl-4");

  const Json::Value &roomless = text["result2"][0];
  EXPECT_FALSE(roomless["isAdd"].asBool());
  EXPECT_EQ(roomless["examRoom"], "");
  EXPECT_EQ(roomless["name"], "考生20240001");
  EXPECT_EQ(roomless["schoolId"], "-1");
  EXPECT_EQ(std::next(papers.begin())->schoolId, "-1"); // the caller's record too
  EXPECT_EQ(roomless["examCourseId"], "c-phys-2");
  EXPECT_EQ(roomless["paperTemplateId"], "tpl-5");
  // Front pages only: positions 0 and 2.
  ASSERT_EQ(text["image2"].size(), 2u);
  EXPECT_EQ(text["image2"][0]["url"], "u1");
  EXPECT_EQ(text["image2"][1]["url"], "u3");
  EXPECT_EQ(text["image2"][1]["width"], 1654);
  EXPECT_EQ(text["image2"][1]["unit"], "byte");

  EXPECT_EQ(text["result"][0]["examCourseId"], "c-math");
  EXPECT_EQ(text["result"][0]["paperTemplateId"], "tpl-2");
  EXPECT_TRUE(text["image"].empty());

  // Every list that holds rows is posted, images first, in list order.
  m_server.ClearRequests();
  // Borrows the pages of throwaway records so that the three image lists all hold rows; noRoom
  // already has four pages.
  papers.front().images = Paper("", 1, {"a"}).images;
  papers.back().images = Paper("", 0, {"b"}).images;
  EXPECT_EQ(Submit(ids, papers), 200) << m_text;
  std::vector<std::string> order;
  for (const auto &request : m_server.Requests())
    if (request.path == kBatchImages || request.path == kBatchResults)
      order.push_back(request.JsonBody()[0]["examNo"].asString());
  // The first row's number identifies the list: 20240003 is in the common one, 20248888 in the
  // first half, 20240001 in the second. That order appears twice, for images and then for results.
  EXPECT_EQ(order, (std::vector<std::string>{"20240003", "20248888", "20240001", "20240003",
                                             "20248888", "20240001"}));

  std::list<RESULT_DATA> none;
  m_server.ClearRequests();
  // An empty submission returns 0, not 200, and contacts the server for nothing.
  EXPECT_EQ(Submit(ids, none), 0);
  EXPECT_TRUE(m_server.Requests().empty());
}

// Category 3 belongs to neither half: its row keeps both ids joined by ":" and goes to the common
// list, where categories 1 and 2 would take one part each.
TEST_F(PapersTest, APaperSplitByHandSendsThePagesWholeIdsInTheCommonList) {
  const std::string ids[3] = {"e-1", "c-phys-1:c-phys-2", "tpl-4:tpl-5"};
  std::list<RESULT_DATA> papers{Paper("20240005", 3, {"u1"})};
  ASSERT_EQ(Submit(ids, papers, true), 0);
  const Json::Value text = *ParseJson(m_text);
  ASSERT_EQ(text["result"].size(), 1u);
  EXPECT_EQ(text["result"][0]["examCourseId"], "c-phys-1:c-phys-2");
  EXPECT_EQ(text["result"][0]["paperTemplateId"], "tpl-4:tpl-5");
  EXPECT_EQ(text["image"].size(), 1u);
  EXPECT_TRUE(text["result1"].empty() && text["result2"].empty());
}

// Runs the template step on a paper without pages, then again on the same records after a failure.
// The second run meets the entries of the first, so adding without looking would give 1:# and 3:#
// twice.
TEST_F(PapersTest, BlankPapersTakeTheTemplatePagesAndAnswerEntriesOnce) {
  const std::string ids[3] = {"e-1", "c-math", "tpl-2"};
  std::list<RESULT_DATA> papers{Paper("20240001", 0)};
  papers.front().objectiveAnswerStr = "2:B&100,";
  // The result batch fails: the caller retries the same records.
  m_server.AddFault(devserver::Fault::Envelope(kBatchResults, 500, "服务繁忙"));
  EXPECT_EQ(Submit(ids, papers, false, false, true), -500);
  EXPECT_EQ(m_text, "服务繁忙");
  EXPECT_EQ(Submit(ids, papers, false, false, true), 200) << m_text;
  // Entries of the first two pages only, each once; one the paper held is kept as it was.
  EXPECT_EQ(papers.front().objectiveAnswerStr, "2:B&100,1:#,3:#,");
  // The paper's own answer covered area 2, so only 1 and 3 were added to the answers. Paper() sets
  // no originalValue, so that text gets an entry for each of 1, 2 and 3. Area 9 is on the third
  // page and gets none.
  EXPECT_EQ(papers.front().originalValue, "1:&0,2:&0,3:&0,");
  const Json::Value rows = m_server.RequestsTo(kBatchImages).back().JsonBody();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["pageNum"], 2);
  EXPECT_EQ(rows[1]["url"], "https://store.invalid/varn-dev/tpl-2/2.png");
  EXPECT_FALSE(rows[1].isMember("width"));

  // A single-sided template, or front pages only, gives the first page alone.
  for (const auto &[templateId, frontOnly] :
       {std::pair<const char *, bool>{"tpl-s", false}, {"tpl-2", true}}) {
    // One cause at a time: tpl-s is single-sided by its config, while tpl-2 is double-sided and
    // limited by frontOnly.
    const std::string single[3] = {"e-1", "c-math", templateId};
    std::list<RESULT_DATA> blank{Paper("20240005", 0)};
    ASSERT_EQ(Submit(single, blank, true, frontOnly, true), 0);
    EXPECT_EQ(ParseJson(m_text)->get("image", Json::Value()).size(), 1u) << templateId;
  }
}

// One paper has its page and two need template pages. The failed lookup must hold back the
// complete paper as well, so nothing is posted and the platform still has no record of 20240001.
TEST_F(PapersTest, ATemplateLookupFailureStopsTheSubmission) {
  const std::string ids[3] = {"e-1", "c-math", "tpl-2"};
  std::list<RESULT_DATA> papers{Paper("20240001", 0, {"u1"}), Paper("20240005", 0),
                                Paper("20240002", 0)};
  // The final 2 makes the fault answer both lookups; after a single use the second would succeed.
  m_server.AddFault(devserver::Fault::Envelope("/mark/api/scanner/get_paper_template_attachments",
                                               404, "模板不存在", 2));
  m_server.ClearRequests();
  // The first lookup (answer entries) may fail; the second (template pages) may not.
  EXPECT_EQ(Submit(ids, papers, false, false, true), -404);
  EXPECT_EQ(m_text, "模板不存在");
  EXPECT_TRUE(BatchPosts().empty());
  Json::Value numbers = *ParseJson(R"(["20240001"])");
  ASSERT_EQ(m_client.CheckExist(m_errorText, "c-math", numbers), 200);
  EXPECT_TRUE(numbers.empty());
}

// The two template_url members hold the blank pages for front and back. A slot takes its blank
// only when no file was given for it, and "kept" marks slots that the call must leave alone.
TEST_F(PapersTest, MissingPagesAreFilledFromTheTemplateOnlyWhereNoFileWasGiven) {
  Json::Value paper(Json::objectValue);
  paper["isSingle"] = false;
  paper["template_url_1"] = "blank-1";
  paper["template_url_2"] = "blank-2";
  paper["examCourseId"] = "c-math";
  paper["paperTemplateId"] = "tpl-2";
  paper["examNo"] = "20240001";
  paper["volumeType"] = "A";

  std::string urls[2];
  // No file means no upload and a result of 0, yet both slots are filled.
  EXPECT_EQ(m_client.UploadPaperImages(m_errorText, paper, {}, "e-1", "c-math", urls), 0);
  EXPECT_EQ(urls[0], "blank-1");
  EXPECT_EQ(urls[1], "blank-2");

  std::string one[2];
  m_server.ClearRequests();
  // One file covers the front alone; the back falls to its blank, and both pages are posted as
  // rows.
  ASSERT_GT(m_client.UploadStudentPapers(m_errorText, paper, {PageFile("f.png", "front")}, "e-1",
                                         "c-math", one),
            0);
  EXPECT_NE(one[0], "blank-1");
  EXPECT_EQ(one[1], "blank-2");
  const Json::Value rows = m_server.RequestsTo(kBatchImages).back().JsonBody();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["url"], one[0]);
  EXPECT_EQ(rows[1]["pageNum"], 2);
  EXPECT_EQ(rows[1]["url"], "blank-2");

  // Single-sided: one page, no blank back; without a blank back nothing fills the slot.
  std::string single[2] = {"", "kept"};
  EXPECT_EQ(m_client.UploadStudentPapers2(m_errorText, CompactJson(paper), {}, "e-1", "c-math",
                                          single, true),
            200);
  EXPECT_EQ(single[0], "blank-1");
  EXPECT_EQ(single[1], "kept");
  paper["template_url_2"] = "";
  std::string noBack[2] = {"", "kept"};
  EXPECT_EQ(m_client.UploadPaperImages(m_errorText, paper, {}, "e-1", "c-math", noBack), 0);
  EXPECT_EQ(noBack[1], "kept");

  std::string failed[2];
  // A file that does not exist gives a negative result and this fixed message, trailing space
  // included.
  EXPECT_LT(m_client.UploadPaperImages(m_errorText, paper, {(m_folder / "none.png").string()},
                                       "e-1", "c-math", failed),
            0);
  EXPECT_EQ(m_errorText, "上传图片至OSS失败 ");
  // Three paths cannot fit the two slots, so the call is refused with -87.
  EXPECT_EQ(
      m_client.UploadPaperImages(m_errorText, paper, {"a", "b", "c"}, "e-1", "c-math", failed),
      -87);
}

// The result code still shows what happened, -400 from the platform or -13 for text that does not
// parse, while the message is replaced by a fixed one. The two result-batch messages differ by a
// trailing space.
TEST_F(PapersTest, PreparedBatchesReplaceThePlatformMessageWithTheirOwn) {
  Json::Value bad(Json::arrayValue);
  bad.append("not a row");
  EXPECT_EQ(m_client.CreateScanResultBatch(m_errorText, bad), -400);
  EXPECT_EQ(m_errorText, "上传识别结果失败");
  Json::Value badImages = bad;
  EXPECT_EQ(m_client.CreateStudentPapersBatch(m_errorText, badImages), -400);
  EXPECT_EQ(m_errorText, "上传图片URL失败 ");
  EXPECT_EQ(m_client.CreateScanResultBatch2(m_errorText, "{not json"), -13);
  EXPECT_EQ(m_errorText, "上传识别结果失败 ");

  EXPECT_EQ(m_client.CreateScanResultBatch2(
                m_errorText, R"({"examCourseId":"c-math","examNo":"20240007","status":0})"),
            200);
  Json::Value paper = *ParseJson(R"({"examCourseId":"c-math","examNo":"20240007"})");
  EXPECT_EQ(m_client.CreateStudentPapersBatch2(m_errorText, paper, "e-1", "", {"p1", "p2"}), 200);
  std::list<std::string> pages;
  EXPECT_EQ(m_client.FindStudentPaper(m_errorText, "c-math", "20240007", &pages), 2);
  EXPECT_EQ(pages.back(), "p2");

  Json::Value removal = *ParseJson(R"({"examCourseId":"c-math","examNo":"20240007"})");
  // removal is both query and reply: the paper's members go in, the number 1 comes back.
  EXPECT_EQ(m_client.RemoveScanResultByParam(m_errorText, removal), 200);
  EXPECT_EQ(removal, 1);
  pages.clear();
  EXPECT_EQ(m_client.FindStudentPaper(m_errorText, "c-math", "20240007", &pages), 0);
}

} // namespace
