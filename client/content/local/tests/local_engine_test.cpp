// The local upload engine on a real store against devserver: pages of papers, images put
// once, results sent per category and marked, failures kept waiting and listed, the delete
// confined to the store's image folder, and the failure list's CSV file.
#include "local_fixture.h"

#include <content/local/deletescan.h>
#include <content/local/failurelist.h>
#include <content/local/uploadengine.h>

#include <applogger.h>

using namespace localtest;

namespace {

constexpr char kPapersPath[] = "/mark/api/scanner/create_student_papers_batch";
constexpr char kResultsPath[] = "/mark/api/scanner/create_scan_result_batch";

// Each test gets its own data root, through `home`, and its own store. Papers are put into the
// store, UploadScan runs on it, and the test then compares three things: the requests the server
// recorded, the rows left in the store, and the texts collected in `failures`.
class LocalEngine : public ScanPlatformTest {
protected:
  void SetUp() override {
    ScanPlatformTest::SetUp();
    m_installed.emplace(m_client);
    // The path is asked for here, when `home` has already pointed the XDG variables at the
    // temporary folder. Asked for earlier, it could name the real user's store.
    store.emplace(ContentBase::GetLocalDatabasePath());
    // Drops whatever the set-up itself sent, so the request counts in the tests are those of the
    // upload alone.
    m_server.ClearRequests();
  }
  void TearDown() override {
    // Goes before the base's TearDown because it was given the base's m_client.
    m_installed.reset();
    ScanPlatformTest::TearDown();
  }

  // `amount` is what the scan row claims and is independent of how many papers a test adds; the
  // tests use the difference to show where reading stops. AddScan derives the waiting counter from
  // it as amount - uploaded.
  std::int64_t MathScan(std::int64_t amount, std::int64_t uploaded = 0) {
    return store->AddScan("u-1", "e-1", "c-math", "数学", amount, uploaded);
  }
  fs::path CourseFolder() const {
    return home.DataRoot() / "qpln" / "teacher01" / "期中考试[e-1]" / "数学[c-math]";
  }
  // Writes the file at once and returns its path. The bytes name the paper and the page, so no two
  // images of a test are alike.
  std::string Image(const std::string &examNo, int page) {
    return WriteImage(CourseFolder() / "20241105" / "101" /
                          (examNo + "_" + std::to_string(page) + ".jpg"),
                      "image of " + examNo + " page " + std::to_string(page));
  }
  // Both image files exist when this returns and no online URL is set, so the paper needs two
  // PUTs. Tests that want a broken paper damage the files afterwards.
  Paper TwoPages(const std::string &examNo, int category = 0) {
    return {examNo, PaperResult(examNo, category), Image(examNo, 1), Image(examNo, 2)};
  }

  // Passes the fixture's own failure list, so entries of one call are still there at the next
  // unless the test clears it.
  int Upload(std::int64_t scanId, bool reupload = false) {
    return UploadScan(store->Path(), scanId, failures, reupload);
  }

  // Image uploads are the PUT requests; the JSON batches are looked up by path instead. The
  // requests are copied in the order recorded.
  std::vector<devserver::RecordedRequest> Puts() {
    std::vector<devserver::RecordedRequest> puts;
    for (const auto &request : m_server.Requests())
      if (request.method == "PUT")
        puts.push_back(request);
    return puts;
  }
  // The exam numbers in the stored scan results.
  std::set<std::string> SentResults() {
    std::set<std::string> numbers;
    for (const Json::Value &row : m_server.State().DataMember("scanResults"))
      numbers.insert(row["examNo"].asString());
    return numbers;
  }
  // Gives the result_upload mark as text: "0" while the paper still waits, "1" once its result was
  // sent.
  std::string Waiting(const std::string &examNo) const {
    return store->Value("SELECT result_upload FROM recogs WHERE student_no = ?", {examNo});
  }
  // Reads as amount/uploaded/waiting: "3/2/1" is a scan of three papers with two sent and one
  // left. A scan that is not in the store gives an empty text.
  std::string Counters(std::int64_t scanId) const {
    const SqlRows rows = store->Rows(
        "SELECT scan_amount, result_uploaded, tobe_uploaded FROM scans WHERE id = ?", {scanId});
    return rows.empty() ? "" : rows[0][0] + "/" + rows[0][1] + "/" + rows[0][2];
  }

  ScopedHome home;
  std::optional<LocalStore> store;
  UploadFailures failures{Json::objectValue};

private:
  std::optional<ScopedNetwkServer> m_installed;
};

TEST_F(LocalEngine, AScanOfNoPapersChecksItsCourseAndSendsNothing) {
  const std::int64_t scan = MathScan(0);
  store->AddPaper(scan, TwoPages("20240001")); // beyond the amount: never read
  EXPECT_EQ(Upload(scan), 0);
  // The course is asked about even when there is nothing to send, which shows that this check
  // comes before the papers are read.
  EXPECT_EQ(m_server.RequestsTo("/mark/api/scanner/list_template_edit_courses/e-1").size(), 1u);
  EXPECT_TRUE(Puts().empty());
  EXPECT_TRUE(m_server.RequestsTo(kResultsPath).empty());
  EXPECT_TRUE(failures.empty());
}

TEST_F(LocalEngine, PapersGoInPagesOfFiftyUpToTheScanAmount) {
  // The scan claims 101 papers while 103 rows are stored. Pages of 50 give batches of 50, 50 and
  // 1, and rows 102 and 103 stay unread.
  const std::int64_t scan = MathScan(101);
  for (int i = 1; i <= 103; ++i) {
    const std::string no = std::to_string(20250000 + i);
    // Put before: their results go with the stored URLs, no image is put again.
    Paper paper{no, PaperResult(no)};
    paper.onlineUrl1 = "https://storage.invalid/" + no + "_1.jpg";
    store->AddPaper(scan, paper);
  }
  EXPECT_EQ(Upload(scan), 0);
  EXPECT_TRUE(Puts().empty());
  const auto batches = m_server.RequestsTo(kResultsPath);
  // An ASSERT, because the lines below index the three batches.
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].JsonBody().size(), 50u);
  EXPECT_EQ(batches[1].JsonBody().size(), 50u);
  EXPECT_EQ(batches[2].JsonBody().size(), 1u);
  EXPECT_EQ(SentResults().size(), 101u);
  EXPECT_EQ(Waiting("20250101"), "1");
  EXPECT_EQ(Waiting("20250102"), "0") << "rows beyond the scan amount are not read";
  EXPECT_EQ(Waiting("20250103"), "0");
  EXPECT_EQ(Counters(scan), "101/101/0");
  // One stored URL per paper makes one page record each, so the papers batches are sent even
  // though no image was put.
  EXPECT_EQ(m_server.State().DataMember("studentPapers").size(), 101u);
}

TEST_F(LocalEngine, ImagesArePutOncePerPageOfThePaper) {
  const std::int64_t scan = MathScan(3);
  store->AddPaper(scan, TwoPages("20240001"));
  // Marked single but given a second image file, to show that the flag decides and not the files
  // present: page 2 is neither put nor stored.
  Paper single{"20240002", PaperResult("20240002", 0, true), Image("20240002", 1),
               Image("20240002", 2)};
  store->AddPaper(scan, single);
  Paper missing = TwoPages("20240003");
  // The row keeps the path of a file that is gone. Page 1 still exists, yet the count of three
  // PUTs below shows that it is not put on its own: 2 + 1 + 0.
  fs::remove(missing.image2);
  store->AddPaper(scan, missing);

  EXPECT_EQ(Upload(scan), 0);
  EXPECT_EQ(Puts().size(), 3u) << "two pages, one page, none";
  EXPECT_EQ(store->Value("SELECT online_url_2 FROM recogs WHERE student_no = '20240002'"), "");
  EXPECT_NE(store->Value("SELECT online_url_2 FROM recogs WHERE student_no = '20240001'"), "");
  EXPECT_EQ(SentResults(), (std::set<std::string>{"20240001", "20240002"}));
  EXPECT_EQ(Waiting("20240003"), "0") << "its images never followed: it waits";
  EXPECT_EQ(Counters(scan), "3/2/1");
  EXPECT_EQ(failures[FormatFailureKey("c-math", "20240003")].asString(),
            "数学|学生20240003,第一中学,高一(1)班," + std::string(kImagesIncompleteText));
  EXPECT_EQ(failures.size(), 1u);
  // Counts page records per exam number: two for the double-sided paper, one for the single one,
  // and no key at all for the paper that waits.
  std::map<std::string, int> pages;
  for (const Json::Value &row : m_server.State().DataMember("studentPapers"))
    ++pages[row["examNo"].asString()];
  EXPECT_EQ(pages, (std::map<std::string, int>{{"20240001", 2}, {"20240002", 1}}));
}

TEST_F(LocalEngine, AnAbsentPaperTakesTheTemplatePagesAndItsUrlIsStoredAsItIs) {
  const std::int64_t scan = MathScan(1);
  Json::Value result = PaperResult("20240009", 0, false, true);
  // Holds a single quote and double quotes, which would break SQL or JSON put together by plain
  // concatenation. The same text must come back from the store and from the server.
  const std::string quoted = "https://storage.invalid/blank/it's \"A\"-1.png";
  result["template_url_1"] = quoted;
  result["template_url_2"] = "https://storage.invalid/blank/A-2.png";
  // No image paths are given; the two URLs come from the result's template_url members.
  store->AddPaper(scan, {"20240009", result});
  EXPECT_EQ(Upload(scan), 0);
  EXPECT_TRUE(Puts().empty());
  EXPECT_EQ(store->Value("SELECT online_url_1 FROM recogs"), quoted);
  EXPECT_EQ(store->Value("SELECT online_url_2 FROM recogs"),
            "https://storage.invalid/blank/A-2.png");
  const Json::Value papers = m_server.State().DataMember("studentPapers");
  // Two page records for the one paper, one per template URL; asserted first because the next line
  // indexes the list.
  ASSERT_EQ(papers.size(), 2u);
  EXPECT_EQ(papers[0]["url"].asString(), quoted);
  EXPECT_EQ(Waiting("20240009"), "1");
}

TEST_F(LocalEngine, CategoriesAreSentAsOnePairOfBatchesEachInOrderAndUnknownOnesWait) {
  const std::int64_t scan = MathScan(3);
  // Stored in the order 1, 0, 4, so that the order 0, 1 seen on the server cannot simply be the
  // order of the rows.
  store->AddPaper(scan, TwoPages("20240011", 1));
  store->AddPaper(scan, TwoPages("20240012", 0));
  store->AddPaper(scan, TwoPages("20240013", 4));
  EXPECT_EQ(Upload(scan), 0);
  // The first element is enough to name a batch, since each category here has a single paper.
  // Image PUTs lie between these requests and are skipped.
  std::vector<std::string> order;
  for (const auto &request : m_server.Requests())
    if (request.path == kPapersPath || request.path == kResultsPath)
      order.push_back((request.path == kPapersPath ? "papers:" : "results:") +
                      request.JsonBody()[0]["examNo"].asString());
  EXPECT_EQ(order, (std::vector<std::string>{"papers:20240012", "results:20240012",
                                             "papers:20240011", "results:20240011"}));
  // Category 4 belongs to neither batch pair: its paper is not marked and stays in the waiting
  // counter.
  EXPECT_EQ(Waiting("20240013"), "0");
  EXPECT_EQ(Counters(scan), "3/2/1");
}

TEST_F(LocalEngine, ARefusedPapersBatchSendsNoResultsAndMarksNothing) {
  const std::int64_t scan = MathScan(2);
  store->AddPaper(scan, TwoPages("20240021"));
  store->AddPaper(scan, TwoPages("20240022"));
  // Nothing removes this fault before the second upload, which succeeds; the test relies on it
  // being spent on the first papers batch.
  m_server.AddFault(devserver::Fault::Envelope(kPapersPath, 500, "服务繁忙"));
  EXPECT_EQ(Upload(scan), 0);
  EXPECT_TRUE(m_server.RequestsTo(kResultsPath).empty());
  EXPECT_EQ(Waiting("20240021"), "0");
  EXPECT_EQ(Counters(scan), "2/0/2");
  EXPECT_EQ(failures.size(), 2u);
  // The space at the end belongs to the expected text.
  EXPECT_EQ(failures[FormatFailureKey("c-math", "20240022")].asString(),
            "数学|学生20240022,第一中学,高一(1)班,上传图片URL失败 ");

  // Empties the list but leaves it a JSON object, so it can be handed to the next upload.
  failures.clear();
  EXPECT_EQ(Upload(scan), 0) << "the next upload sends them, without putting images again";
  // Counts both uploads together: two papers of two pages make 4, all from the first run. A second
  // round of PUTs would make it 8.
  EXPECT_EQ(Puts().size(), 4u);
  EXPECT_EQ(Counters(scan), "2/2/0");
}

TEST_F(LocalEngine, ACourseWhoseMarkingEndedUploadsNothing) {
  // Changes the course on the server after the set-up; the loop takes references because the
  // change must reach the stored data.
  m_server.State().WithData([](Json::Value &data) {
    for (Json::Value &course : data["courses"])
      if (course["courseId"] == "c-math")
        course["status"] = 50;
  });
  const std::int64_t scan = MathScan(1);
  store->AddPaper(scan, TwoPages("20240031"));
  EXPECT_EQ(Upload(scan), 0);
  EXPECT_TRUE(Puts().empty());
  EXPECT_TRUE(m_server.RequestsTo(kResultsPath).empty());
  // A failure of the whole course is filed under the course name alone, while a paper's failure
  // has a key from FormatFailureKey.
  EXPECT_EQ(failures["数学"].asString(), kMarkingEndedText);
}

TEST_F(LocalEngine, AMissingScanIsACourseEntryWithoutName) {
  EXPECT_EQ(Upload(999), 0);
  EXPECT_EQ(failures[""].asString(), kScanNotFoundText);
  // Without the scan row there is no exam to ask about, so the course request is not sent either.
  EXPECT_TRUE(m_server.RequestsTo("/mark/api/scanner/list_template_edit_courses/e-1").empty());
}

TEST_F(LocalEngine, ReuploadSendsEveryResultAgainWithoutImages) {
  const std::int64_t scan = MathScan(30, 30);
  for (int i = 1; i <= 30; ++i) {
    const std::string no = std::to_string(20260000 + i);
    Paper paper{no, PaperResult(no)};
    paper.onlineUrl1 = "https://storage.invalid/" + no + ".jpg";
    // Marked as sent already, so a normal upload passes these papers over and just the reupload
    // flag brings them back.
    paper.resultUpload = 1;
    store->AddPaper(scan, paper);
  }
  EXPECT_EQ(Upload(scan), 0);
  EXPECT_TRUE(m_server.RequestsTo(kResultsPath).empty()) << "nothing waits";

  EXPECT_EQ(Upload(scan, true), 0);
  const auto batches = m_server.RequestsTo(kResultsPath);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].JsonBody().size(), 30u);
  EXPECT_TRUE(Puts().empty());
  // The 30 results sent again are added to the 30 counted before, while the waiting counter stays
  // at 0 and does not become 30 - 60 = -30.
  EXPECT_EQ(Counters(scan), "30/60/0");
  EXPECT_EQ(store->Value("SELECT count(*) FROM recogs WHERE result_upload = 1"), "30");
}

TEST_F(LocalEngine, AnEmptyPageOrAPageLinkedElsewhereFailsItsPaperAndIsNeverSent) {
  const std::int64_t scan = MathScan(3);
  Paper empty = TwoPages("20240041");
  // Overwrites the page written by TwoPages with no bytes; the file exists, so a check for
  // existence alone would accept it.
  WriteImage(empty.image1, ""); // killed mid-write
  store->AddPaper(scan, empty);
  Paper linked = TwoPages("20240042");
  const fs::path secret = WriteImage(home.root / "secret.txt", "not a page of this scan");
  // The page has to go first, because a link cannot be created where a file already is.
  fs::remove(linked.image2);
  fs::create_symlink(secret, linked.image2);
  store->AddPaper(scan, linked);
  store->AddPaper(scan, TwoPages("20240043"));

  EXPECT_EQ(Upload(scan), 0);
  for (const auto &put : Puts())
    EXPECT_EQ(put.body.find("not a page"), std::string::npos) << "the link was followed";
  // Each bad paper still has one good page, and that is not put either: pages are checked for the
  // whole paper before the first PUT.
  EXPECT_EQ(Puts().size(), 2u) << "only the sound paper's pages";
  EXPECT_EQ(SentResults(), (std::set<std::string>{"20240043"}));
  EXPECT_EQ(Waiting("20240041"), "0");
  EXPECT_EQ(Waiting("20240042"), "0");
  EXPECT_EQ(Counters(scan), "3/1/2");
  EXPECT_EQ(failures[FormatFailureKey("c-math", "20240041")].asString(),
            "数学|学生20240041,第一中学,高一(1)班,第1页图片是空文件");
  EXPECT_EQ(failures[FormatFailureKey("c-math", "20240042")].asString(),
            "数学|学生20240042,第一中学,高一(1)班,第2页图片是指向其他文件的链接");
}

// Works on the store and the folders alone, without a server. DeleteScan is given the data root
// and finds the course folder from the image paths in the rows, so each test steers it by where it
// places an image.
class LocalDelete : public ::testing::Test {
protected:
  fs::path Course(const std::string &course) const {
    return home.DataRoot() / "qpln" / "teacher01" / "期中考试[e-1]" / course;
  }
  // The folder to delete lies three levels above the image: for 数学/20241105/101/20240001_1.jpg it
  // is 数学. `course` serves as both id and name.
  std::int64_t ScanWithImage(const std::string &course, const fs::path &image) {
    const std::int64_t scan = store.AddScan("u-1", "e-1", course, course, 1);
    store.AddPaper(scan, {"20240001", PaperResult("20240001"), WriteImage(image)});
    return scan;
  }
  std::string Scans() const { return store.Value("SELECT count(*) FROM scans"); }

  // Must stay declared before `store`: members are initialised in this order, and the store's path
  // has to be taken after the XDG variables are changed.
  ScopedHome home;
  LocalStore store{ContentBase::GetLocalDatabasePath()};
};

TEST_F(LocalDelete, RemovesTheRowsAndTheCourseFolder) {
  const fs::path image = Course("数学") / "20241105" / "101" / "20240001_1.jpg";
  const std::int64_t scan = ScanWithImage("c-math", image);
  // A neighbour in the same exam folder, to show that deletion stops at the course.
  const std::int64_t other = ScanWithImage("c-chem", Course("化学") / "b" / "r" / "1_1.jpg");
  const DeletedScan deleted = DeleteScan(store.Path(), scan, home.DataRoot().string());
  EXPECT_EQ(deleted.result, 0);
  EXPECT_FALSE(deleted.folderKept);
  EXPECT_FALSE(fs::exists(Course("数学")));
  EXPECT_TRUE(fs::exists(Course("化学")));
  EXPECT_EQ(store.Value("SELECT count(*) FROM recogs WHERE scan_id = ?", {scan}), "0");
  EXPECT_EQ(store.Value("SELECT id FROM scans"), std::to_string(other));
}

TEST_F(LocalDelete, AScanWithoutImagePathsStaysWhole) {
  const std::int64_t scan = store.AddScan("u-1", "e-1", "c-math", "数学", 2);
  // Absent papers have no image, so there is no path from which a folder could be found. The
  // deletion is then refused before a row is touched, not done by halves.
  store.AddPaper(scan, {"20240001", PaperResult("20240001", 0, false, true)});
  store.AddPaper(scan, {"20240002", PaperResult("20240002", 0, false, true)});
  const DeletedScan deleted = DeleteScan(store.Path(), scan, home.DataRoot().string());
  EXPECT_LT(deleted.result, 0);
  EXPECT_EQ(deleted.error, kNoImagePathText);
  EXPECT_EQ(Scans(), "1");
  EXPECT_EQ(store.Value("SELECT count(*) FROM recogs"), "2");
}

TEST_F(LocalDelete, AFolderOutsideTheStoreOrTooShallowIsKept) {
  struct Case {
    const char *what;
    fs::path image;
    // The folder three levels above the image, which must still exist afterwards.
    fs::path folder;
  };
  const fs::path outside = home.root / "elsewhere" / "a" / "b";
  const fs::path shallow = home.DataRoot() / "qpln" / "teacher01";
  // The last case starts inside the store but its four ".." climb from 数学 over the exam, teacher01
  // and qpln to the data root. Three levels above data/c/d/1.jpg is the data root itself, so
  // comparing the unresolved path's beginning would not be enough.
  const Case cases[] = {
      {"outside the data root", outside / "c" / "d" / "1_1.jpg", outside},
      {"inside the root, outside qpln", home.DataRoot() / "varnel" / "x" / "c" / "d" / "1_1.jpg",
       home.DataRoot() / "varnel" / "x"},
      {"one level inside qpln", shallow / "c" / "d" / "1_1.jpg", shallow},
      {"climbing out with ..", Course("数学") / ".." / ".." / ".." / ".." / "c" / "d" / "1.jpg",
       home.DataRoot()},
  };
  for (const Case &c : cases) {
    const std::int64_t scan = ScanWithImage("c-" + std::string(c.what), c.image);
    const DeletedScan deleted = DeleteScan(store.Path(), scan, home.DataRoot().string());
    // Keeping the folder is no error: the rows are deleted, the result is 0 and folderKept tells
    // the caller.
    EXPECT_EQ(deleted.result, 0) << c.what;
    EXPECT_TRUE(deleted.folderKept) << c.what;
    EXPECT_TRUE(fs::exists(c.folder)) << c.what;
    EXPECT_EQ(store.Value("SELECT count(*) FROM scans WHERE id = ?", {scan}), "0") << c.what;
  }
}

// Reads the bytes unchanged, so the byte order mark and line ends can be compared. A file that
// cannot be opened gives an empty text.
std::string ReadAll(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(FailedStudents, CourseEntriesAloneHaveNoHeader) {
  ScopedHome home;
  UploadFailures failures(Json::objectValue);
  AddFailure(failures, "数学", kMarkingEndedText);
  // The comma in the user's name must survive in the file name.
  const std::string path = FailedStudentsCsvPath("王,老师");
  const ExportedFailures exported = ExportFailedStudents(failures, path);
  EXPECT_TRUE(exported.error.empty());
  // The file starts with the UTF-8 byte order mark, followed directly by the course line, as there
  // are no student lines to need a header.
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF数学," + std::string(kMarkingEndedText) + "\n");
  EXPECT_TRUE(failures.empty()) << "course entries leave the list";
  EXPECT_EQ(fs::path(path).parent_path(), home.DataRoot() / "qpln");
  // rfind with position 0 tests for a beginning; what follows the user's name is left open.
  EXPECT_EQ(fs::path(path).filename().string().rfind("上传失败学生名单_王,老师_", 0), 0u);
}

TEST(FailedStudents, StudentLinesKeepLeadingZerosAndQuoteCommas) {
  ScopedHome home;
  UploadFailures failures(Json::objectValue);
  Json::Value result = PaperResult("0012345");
  // The name contains a comma, which also separates the parts of a failure text, so it must come
  // through as one cell and be quoted in the CSV.
  result["name"] = "Smith, John";
  AddFailure(failures, FormatFailureKey("c-math", "0012345"),
             FormatFailureText("数学", result, kImagesIncompleteText));
  AddFailure(failures, "化学", "网络异常，请重试");
  // The folder "out" does not exist yet; the export has to make it.
  const std::string path = (home.DataRoot() / "out" / "list.csv").string();
  ASSERT_TRUE(ExportFailedStudents(failures, path).error.empty());
  // Course lines come first, then the header and the students. The apostrophe before 0012345 makes
  // a spreadsheet take it as text and keep the zeros.
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF化学,网络异常，请重试\n"
                           "学科,准考证号,姓名,学校名称,班级名称,失败原因\n"
                           "数学,'0012345,\"Smith, John\",第一中学,高一(1)班,"
                           "图片不全，检查是否误删\n");
  // The course entry has left the list and the student's entry stays.
  EXPECT_EQ(failures.size(), 1u);
}

TEST(FailedStudents, FormulaLikeCellsArePrefixedAsTheExamNumberIs) {
  // A spreadsheet evaluates a cell that starts with =, +, - or @.
  ScopedHome home;
  UploadFailures failures(Json::objectValue);
  Json::Value result = PaperResult("20240001");
  // Needs all the treatments at once: the apostrophe goes in front of the "=", inside the quotes,
  // and the inner quotes are doubled.
  result["name"] = "=HYPERLINK(\"http://x.invalid\",\"a\")";
  result["schoolName"] = "+86中学";
  result["className"] = "-1班";
  AddFailure(failures, FormatFailureKey("c-math", "20240001"),
             FormatFailureText("@数学", result, "=1+1"));
  AddFailure(failures, "=SUM(A1)", "-网络异常");
  const std::string path = (home.DataRoot() / "list.csv").string();
  ASSERT_TRUE(ExportFailedStudents(failures, path).error.empty());
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF'=SUM(A1),'-网络异常\n"
                           "学科,准考证号,姓名,学校名称,班级名称,失败原因\n"
                           "'@数学,'20240001,\"'=HYPERLINK(\"\"http://x.invalid\"\",\"\"a\"\")\","
                           "'+86中学,'-1班,'=1+1\n");
}

TEST(FailedStudents, AFileThatCannotBeWrittenSaysWhy) {
  ScopedHome home;
  // A plain file named like the parent folder, so neither the folder nor the list in it can be
  // created.
  WriteImage(home.root / "blocked", "a file where the folder would be");
  UploadFailures failures(Json::objectValue);
  AddFailure(failures, "数学", "x");
  const ExportedFailures exported =
      ExportFailedStudents(failures, (home.root / "blocked" / "list.csv").string());
  EXPECT_FALSE(exported.error.empty());
}

} // namespace
