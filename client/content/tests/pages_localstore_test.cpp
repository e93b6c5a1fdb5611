// The page base's local store on a real SQLite file in a private data folder: creation and
// repair, the scans row per user, exam and course, values kept as given, the local image
// folder, and writers on the pool and the UI thread at once.
#include "pages_fixture.h"

#include <content/result/contentpattern.h>
#include <settings.h>
#include <store/localdatabase.h>

#include <atomic>
#include <fstream>
#include <future>

using namespace pagetest;
namespace fs = std::filesystem;

namespace {

// Checks the page's local store by writing through the page and reading the rows back over
// separate LocalDatabase connections to the same file. A test picks an exam and a course, calls
// InitLocalDatabase to make the tables, and only then FindOrCreateScanRecord, which needs them.
// The record call returns 0 for a new row, 1 for one it found and a negative number on failure.
// User id and name in a row come from globals, which the fixture sets and restores. Two tests let
// the pool and the UI thread work at once, one switching the choice and one writing papers.
class LocalStore : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    // TearDown reads these back by position, so the order here and there must stay the same.
    m_saved = {g_strUserId, g_strUserName, g_strAccount};
    g_strUserId = "u-1";
    g_strUserName = "张老师";
    g_strAccount = "teacher01";
  }
  void TearDown() override {
    g_strUserId = m_saved[0];
    g_strUserName = m_saved[1];
    g_strAccount = m_saved[2];
    PageTest::TearDown();
  }

  // A paper-scan page with the one exam and course chosen.
  Probe<ContentPattern> *Choose(const std::string &examName, const std::string &examId,
                                const std::string &courseName, const std::string &courseId,
                                int artCategory = 0) {
    server.exams = {Exam(examId, examName)};
    _EXAM_SUBJECT course = Course(courseId, courseName);
    course.artCategory = artCategory;
    server.courses[examId] = {course};
    auto *page = Open<ContentPattern>();
    Settle();
    Pick(page->m_pComboExam, 0);
    Pick(page->m_pComboCourse, 0);
    return page;
  }

  static SqlRows Scans() {
    // A connection of its own sees only what the page has committed. Query gives values as text,
    // so an iCategory of 3 is compared as "3".
    LocalDatabase db(ContentBase::GetLocalDatabasePath());
    return db.Query("SELECT id, user_name, user_id, exam_id, exam_name, course_id, course_name, "
                    "iCategory FROM scans ORDER BY id");
  }

private:
  std::vector<std::string> m_saved;
};

} // namespace

TEST_F(LocalStore, TheFirstSubmitCreatesTheStoreAndTheScanRecordThenFindsThem) {
  auto *page = Choose("期中考试", "e1", "数学", "11:12", 3);
  const std::string path = ContentBase::GetLocalDatabasePath();
  EXPECT_EQ(path, (folder / "data/qpln.db").string());
  // Proves that the store is missing, so that the 0 below can only mean it was created.
  ASSERT_FALSE(fs::exists(path));

  std::string message;
  EXPECT_EQ(page->InitLocalDatabase(message), 0) << message;
  EXPECT_TRUE(fs::exists(path));
  // 1 means the file was already there. Both 0 and 1 are success, which is why tests that do not
  // care which one they get check for at least 0.
  EXPECT_EQ(page->InitLocalDatabase(message), 1) << message;

  std::int64_t scanId = 0;
  ASSERT_EQ(page->FindOrCreateScanRecord(message, scanId), 0) << message;
  std::int64_t again = 0;
  ASSERT_EQ(page->FindOrCreateScanRecord(message, again), 1) << message;
  // The id must be filled in for a found row too, not just for a new one.
  EXPECT_EQ(again, scanId);
  const SqlRows rows = Scans();
  ASSERT_EQ(rows.size(), 1u);
  // The row keeps the course id 11:12 whole, unlike folder names, which use only the part before
  // the colon.
  EXPECT_EQ(rows[0], (std::vector<std::string>{std::to_string(scanId), "张老师", "u-1", "e1",
                                               "期中考试", "11:12", "数学", "3"}));

  // Another user on this computer scans the same course into a row of their own.
  g_strUserId = "u-2";
  std::int64_t second = 0;
  ASSERT_EQ(page->FindOrCreateScanRecord(message, second), 0) << message;
  EXPECT_NE(second, scanId);
  EXPECT_EQ(Scans().size(), 2u);
}

TEST_F(LocalStore, NamesAndIdsWithQuotesAreStoredAndFoundAsTheyAre) {
  // These values hold single quotes, double quotes, a comment marker and an OR clause. Each has to
  // come back character for character, and none may change what the statement matches.
  auto *page = Choose("O'Neil's \"期中\"", "e'1", "语文'--", "c1' OR '1'='1");
  std::string message;
  ASSERT_GE(page->InitLocalDatabase(message), 0) << message;
  std::int64_t scanId = 0;
  ASSERT_EQ(page->FindOrCreateScanRecord(message, scanId), 0) << message;

  // A user id that would match every row if it were pasted into the text finds nothing.
  g_strUserId = "x' OR '1'='1";
  std::int64_t other = 0;
  ASSERT_EQ(page->FindOrCreateScanRecord(message, other), 0) << message;
  EXPECT_NE(other, scanId);
  g_strUserId = "u-1";
  std::int64_t found = 0;
  ASSERT_EQ(page->FindOrCreateScanRecord(message, found), 1) << message;
  EXPECT_EQ(found, scanId);

  const SqlRows rows = Scans();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{std::to_string(scanId), "张老师", "u-1", "e'1",
                                      "O'Neil's \"期中\"", "c1' OR '1'='1", "语文'--", "0"}));
  // Column 2 of the Scans query is user_id.
  EXPECT_EQ(rows[1][2], "x' OR '1'='1");
}

TEST_F(LocalStore, AStoreLeftWithoutTablesIsCompletedAndAnUnopenableOneFails) {
  auto *page = Choose("期中考试", "e1", "语文", "c1");
  const fs::path path = ContentBase::GetLocalDatabasePath();
  fs::create_directories(path.parent_path());
  {
    // This leaves a file of zero bytes, which SQLite opens as a valid database without tables.
    // InitLocalDatabase reports 1 because the file exists, yet it must still add the tables; the
    // new record below proves that it did.
    std::ofstream empty(path); // what a first run cut short leaves
  }
  std::string message;
  EXPECT_EQ(page->InitLocalDatabase(message), 1) << message;
  std::int64_t scanId = 0;
  EXPECT_EQ(page->FindOrCreateScanRecord(message, scanId), 0) << message;

  fs::remove(path);
  // A directory in place of the file makes a path that exists but that SQLite cannot open.
  fs::create_directories(path);
  message.clear();
  EXPECT_EQ(page->InitLocalDatabase(message), -3);
  // Searching backwards from position 0 is a test for the start of the text, so the reason that
  // follows the prefix may vary.
  EXPECT_EQ(message.rfind("执行数据库初始化脚本失败：Failed to open database: ", 0), 0u) << message;
  EXPECT_EQ(page->FindOrCreateScanRecord(message, scanId), -1);
  EXPECT_EQ(message.rfind("Error check existing scan: Failed to open database: ", 0), 0u)
      << message;
}

TEST_F(LocalStore, TheLocalFolderBelongsToTheAccountExamAndCourse) {
  const fs::path root = folder / "root";
  fs::create_directories(root);
  ASSERT_EQ(WriteRegistryText("LocalDirt", root.string(), true), 0);
  ASSERT_EQ(WriteRegistryInt("LocalNetwk", 0), 0);
  // The slash must be replaced, so that the account stays one folder below qpln. This path uses
  // the account name, where the temporary cache uses the user id.
  g_strAccount = "../teacher01";
  auto *page = Choose("期中考试", "e1", "数学", "11:12", 3);
  ASSERT_EQ(page->PrepareLocalFolder(), 0);
  const fs::path expected = root / "qpln/.._teacher01/期中考试[e1]/数学[11]/";
  EXPECT_EQ(page->m_strLocalDir, expected.string());
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(page->m_bNetwkLocal, 0);
}

TEST_F(LocalStore, ARecordMadeOnThePoolTakesOneConsistentChoiceFromTheUiThread) {
  server.exams = {Exam("e1", "期中考试")};
  _EXAM_SUBJECT chinese = Course("c1", "语文"), maths = Course("c2", "数学");
  // The two courses differ in id, name and category, so a row mixed from both choices can be told
  // from a whole one.
  chinese.artCategory = 1;
  maths.artCategory = 2;
  server.courses["e1"] = {chinese, maths};
  auto *page = Open<ContentPattern>();
  Settle();
  Pick(page->m_pComboExam, 0);
  Pick(page->m_pComboCourse, 0);
  std::string message;
  ASSERT_GE(page->InitLocalDatabase(message), 0) << message;

  // The pool makes records while the user switches between the two courses.
  constexpr int kRecords = 60;
  std::atomic<bool> done{false};
  std::future<std::vector<std::vector<std::string>>> made = std::async(std::launch::async, [&] {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kRecords; ++i) {
      std::string failure;
      std::int64_t scanId = 0;
      // Only 0 is right here, since the table is emptied after each record and there is never an
      // old row to find.
      if (page->FindOrCreateScanRecord(failure, scanId) != 0) {
        rows.push_back({"failed: " + failure});
        continue;
      }
      LocalDatabase db(ContentBase::GetLocalDatabasePath());
      rows.push_back(db.Query("SELECT course_id, course_name, iCategory, exam_name FROM scans "
                              "WHERE id = ?",
                              {scanId})[0]);
      // Without this delete, a later pass would find the row of the same course and return 1
      // instead of making a new one from the current choice.
      db.Exec({{"DELETE FROM scans", {}}});
    }
    done = true;
    return rows;
  });
  // Starts with index 1 because course 0 is already chosen, so the first pick is a real change.
  // Each Pick also serves the UI thread, which the pool needs to read the choice. Once done is set
  // the pool has made its last record, so get() below cannot block on a request to this thread.
  for (int i = 1; !done; ++i)
    Pick(page->m_pComboCourse, i % 2);
  const std::vector<std::string> chineseRow = {"c1", "语文", "1", "期中考试"};
  const std::vector<std::string> mathsRow = {"c2", "数学", "2", "期中考试"};
  for (const auto &row : made.get())
    EXPECT_TRUE(row == chineseRow || row == mathsRow) << ::testing::PrintToString(row);
}

TEST_F(LocalStore, ThePoolAndTheUiThreadWriteAtTheSameTime) {
  auto *page = Choose("期中考试", "e1", "语文", "c1");
  std::string message;
  ASSERT_EQ(page->InitLocalDatabase(message), 0) << message;
  std::int64_t scanId = 0;
  ASSERT_EQ(page->FindOrCreateScanRecord(message, scanId), 0) << message;

  // Each paper is one transaction: its row and the scan's counters.
  auto save = [scanId](const std::string &examNo) {
    // Each paper opens its own connection, so the two threads never share one.
    LocalDatabase db(ContentBase::GetLocalDatabasePath());
    db.BeginTransaction();
    // The counters are raised inside SQL from the stored value. Reading them here and writing back
    // a sum would let one thread overwrite the other's increment.
    db.Exec({{"INSERT INTO recogs (scan_id, student_no, student_name, classroom, state, "
              "resultJSON, update_time) VALUES (?, ?, '', '', 0, '{}', datetime('now', "
              "'localtime'))",
              {scanId, examNo}},
             {"UPDATE scans SET scan_amount = scan_amount + 1, tobe_uploaded = tobe_uploaded + "
              "1, update_time = datetime('now', 'localtime') WHERE id = ?",
              {scanId}}});
    db.Commit();
  };
  constexpr int kPapers = 150;
  std::atomic<int> poolSaved{0};
  std::string poolFailure;
  std::atomic<bool> poolDone{false};
  // The callbacks hold references to this test's local variables, so the test must not return
  // before poolDone is set; the PumpUntil below sees to that.
  page->RunAsync(
      0,
      [&](int) {
        try {
          // The counter rises only after save returns, so after a failure it tells how many papers
          // were written.
          for (int i = 0; i < kPapers; ++i, ++poolSaved)
            save("pool-" + std::to_string(i));
        } catch (const std::exception &error) {
          // The text is kept and checked on the UI thread once the pool is done, instead of
          // letting the exception leave the task.
          poolFailure = error.what();
        }
        return 0;
      },
      [&](int, int) { poolDone = true; });
  for (int i = 0; i < kPapers; ++i) {
    try {
      save("ui-" + std::to_string(i));
      // Reads over a second connection while the pool may be in the middle of a write, so readers
      // are tested against writers too.
      LocalDatabase db(ContentBase::GetLocalDatabasePath());
      db.Query("SELECT count(*) FROM recogs WHERE scan_id = ?", {scanId});
    } catch (const std::exception &error) {
      ADD_FAILURE() << "UI thread, paper " << i << ": " << error.what();
      // Leaves the loop but not the test, so the wait for the pool still happens.
      break;
    }
  }
  PumpUntil([&] { return poolDone.load(); });
  EXPECT_EQ(poolFailure, "");
  EXPECT_EQ(poolSaved, kPapers);
  LocalDatabase db(ContentBase::GetLocalDatabasePath());
  // 150 papers from each thread make 300. A lost increment would lower a counter, and a lost row
  // would lower the count of recogs.
  EXPECT_EQ(db.Query("SELECT scan_amount, tobe_uploaded, (SELECT count(*) FROM recogs) FROM "
                     "scans WHERE id = ?",
                     {scanId})[0],
            (std::vector<std::string>{"300", "300", "300"}));
}
