// Checking and saving a batch of papers against devserver: page puts, page files,
// result.json and the submission, and what a failure leaves behind.
#include <gtest/gtest.h>

#include "batchsave.h"
#include "pageupload.h"
#include "resultdata.h"

#include <globalblocks.h>
#include <globals.h>
#include <jsontext.h>
#include <network/tests/network_scan_fixture.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies the bytes into a movable global block, which has no usable address until it is locked;
// the guard holds the lock just for the copy and drops it on return. The block belongs to the
// caller, and in the fixture TearDown releases it through FreePageImages.
HGLOBAL BlockOf(const std::string &bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  win::GlobalLockGuard lock(block);
  std::memcpy(lock.data(), bytes.data(), bytes.size());
  return block;
}

// Reads in binary mode, so comparisons with page bytes and with the submission text are exact. A
// file that can't be opened gives an empty string rather than a failure, so a missing file shows
// up as a mismatch against the expected text.
std::string FileText(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The number picks a half of a course split by a colon: 2 takes the second half, 1 and the
// unexpected 3 both take the first, and 0 leaves the text unsplit. A course without a colon comes
// back whole even for 2.
TEST(UploadCourseFolderTest, ASplitCourseGivesTheCategorysHalf) {
  EXPECT_EQ(UploadCourseFolder("c-1:c-2", 2), "c-2");
  EXPECT_EQ(UploadCourseFolder("c-1:c-2", 1), "c-1");
  EXPECT_EQ(UploadCourseFolder("c-1:c-2", 3), "c-1");
  EXPECT_EQ(UploadCourseFolder("c-1:c-2", 0), "c-1:c-2");
  EXPECT_EQ(UploadCourseFolder("c-1", 2), "c-1");
}

// The result is -2 for an empty batch, -1 as soon as one needed address is empty, and 0 otherwise.
// With single-sided papers the second page of each pair may lack its address: {"u1", "", "u3", ""}
// gives 0 when single and -1 when not. A missing front gives -1 in both modes.
TEST(CheckBatchUploadedTest, EveryPageNeedsItsAddressButSingleSidedBacks) {
  auto paper = [](std::vector<std::string> urls, bool online = false) {
    _RESULT_NODE node;
    node.pageUrls = std::move(urls);
    node.online = online;
    return node;
  };
  _RESULT_NODE full = paper({"u1", "u2"}), noBack = paper({"u1", ""}), noFront = paper({"", "u2"});
  // A platform paper's page turned here waits for its upload as any other.
  _RESULT_NODE online = paper({"o1", "o2"}, true), turned = paper({"", "o2"}, true),
               fourPages = paper({"u1", "", "u3", ""});
  // The cases hold pointers to the papers above, so those are named locals that outlive the table.
  struct Case {
    std::list<_RESULT_NODE *> papers;
    bool single;
    int expected;
  } const cases[] = {
      {{}, false, -2},
      {{&full, &online}, false, 0},
      {{&full, &turned}, false, -1},
      {{&full, &noBack}, false, -1},
      {{&full, &noBack}, true, 0},
      {{&noFront}, true, -1},
      {{&fourPages}, true, 0},
      {{&fourPages}, false, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CheckBatchUploaded(c.papers, c.single), c.expected)
        << c.papers.size() << " papers, single " << c.single;
}

// Runs SaveBatch on real files and the test server. Tests add papers with AddPaper, change what
// they need on the returned node, then call Save, which leaves the written files and the message
// in the fixture's fields for checking.
class BatchSaveTest : public ScanPlatformTest {
protected:
  void SetUp() override {
    ScanPlatformTest::SetUp();
    // Neither PutPageBlock nor SaveBatch is handed a client, so the fixture's client is installed
    // for the length of the test. The base SetUp has to run first, and TearDown removes the
    // installation before the base is torn down.
    m_installed.emplace(m_client);
    // The process id and the test name make the folder unique, so tests running at the same time
    // don't meet in one place. What an earlier process with the same id left there is removed
    // before use.
    m_root = fs::temp_directory_path() /
             ("batchsave-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    // Appending an empty part gives the path a trailing separator, so names can be joined straight
    // onto the folder text.
    m_context.folders.dataDir = (m_root / "data" / "").string();
    m_context.folders.localDir = (m_root / "local" / "").string();
    m_context.ids[0] = "e-1";
    m_context.ids[1] = "c-math";
    m_context.ids[2] = "tpl-2";
  }
  void TearDown() override {
    // The nodes hold raw handles, so the blocks still left in them are freed here. Papers that
    // were saved already have null handles at this point.
    for (_RESULT_NODE &paper : m_papers)
      FreePageImages(paper);
    m_installed.reset();
    ScanPlatformTest::TearDown();
    fs::remove_all(m_root);
  }

  // The papers live in a std::list, so the returned pointer stays valid while more papers are
  // added. Images, paths and addresses all get two entries, because the tests and the upload index
  // them by the same page number; an empty string stands for "not written" or "not uploaded".
  _RESULT_NODE *AddPaper(const std::string &examNo) {
    _RESULT_NODE &node = m_papers.emplace_back();
    node.answer.examNo = examNo;
    node.answer.volumeType = "A";
    node.student.examNo = examNo;
    node.student.schoolId = "s-1";
    node.pageImages = {BlockOf(examNo + "-front"), BlockOf(examNo + "-back")};
    node.pagePaths.assign(2, std::string());
    node.pageUrls.assign(2, std::string());
    return &node;
  }

  // Lists the papers in the order they were added. The pointers refer to m_papers, which stays the
  // owner.
  std::list<_RESULT_NODE *> Batch() {
    std::list<_RESULT_NODE *> batch;
    for (_RESULT_NODE &paper : m_papers)
      batch.push_back(&paper);
    return batch;
  }

  int Save(bool submit) {
    return SaveBatch(Batch(), "room-101/", submit, m_context, m_written, m_message);
  }

  std::optional<ScopedNetwkServer> m_installed;
  fs::path m_root;
  BatchContext m_context;
  std::list<_RESULT_NODE> m_papers;
  std::list<std::string> m_written;
  std::string m_message;
};

TEST_F(BatchSaveTest, ASavedBatchIsOnDiskInResultJsonAndOnThePlatform) {
  for (const char *examNo : {"20240001", "20240003"})
    AddPaper(examNo);
  EXPECT_EQ(CheckBatchUploaded(Batch(), false), -1);
  // The byte counter is global and may already hold other uploads, so only its growth is compared.
  const std::int32_t bytesBefore = g_nUploadedBytes;
  for (_RESULT_NODE &paper : m_papers)
    for (std::size_t page = 0; page < 2; ++page)
      ASSERT_GT(PutPageBlock(paper.pageImages[page], "e-1", "c-math", paper.pageUrls[page]), 0);
  // "20240001-front" has 14 bytes and "20240001-back" has 13, and two papers are uploaded, so the
  // counter grows by 54.
  EXPECT_EQ(g_nUploadedBytes - bytesBefore, 2 * (14 + 13));
  EXPECT_EQ(CheckBatchUploaded(Batch(), false), 0);

  EXPECT_EQ(Save(true), 200) << m_message;
  const fs::path folder = m_root / "data" / "room-101";
  EXPECT_EQ(FileText(folder / "20240003_2.jpg"), "20240003-back");
  // Two papers with two pages each make four entries; result.json is written to the same folder
  // but isn't in this list.
  EXPECT_EQ(m_written.size(), 4u);
  // Once its pages are on disk a paper no longer holds the blocks, just null handles in the same
  // two places.
  for (const _RESULT_NODE &paper : m_papers)
    EXPECT_EQ(paper.pageImages, (std::vector<HGLOBAL>{nullptr, nullptr}));

  // result.json is the local submission text of the saved papers, pages relative to the data
  // folder.
  std::list<RESULT_DATA> records;
  // NodeToResultData fills the record just added at the end of the list, and the data folder
  // passed last is cut off the page paths.
  for (const _RESULT_NODE &paper : m_papers)
    NodeToResultData(paper, kPageLocalPaths, records.emplace_back(), {m_context.folders.dataDir});
  EXPECT_EQ(records.front().images[0].url, "room-101/20240001_1.jpg");
  std::string text;
  ASSERT_EQ(m_client.SubmitScanResults(text, m_context.ids, records, true, false, false, true), 0);
  EXPECT_EQ(FileText(folder / "result.json"), text);

  // The platform has both papers with their stored pages.
  m_server.State().WithData([&](Json::Value &data) {
    // Sets make the comparison independent of the order in which the server stored the rows.
    std::set<std::string> results, pages;
    for (const Json::Value &row : data["scanResults"])
      results.insert(row["examNo"].asString());
    EXPECT_EQ(results, (std::set<std::string>{"20240001", "20240003"}));
    for (const Json::Value &row : data["studentPapers"])
      pages.insert(row["examNo"].asString() + "/" + row["pageNum"].asString() + " " +
                   row["url"].asString());
    EXPECT_EQ(pages.size(), 4u);
    // The stored address is the one PutPageBlock wrote into the paper, which ties the upload to
    // the later submission.
    EXPECT_EQ(pages.count("20240001/1 " + m_papers.front().pageUrls[0]), 1u);
  });
}

// The exam numbers of a result.json's result rows and its page files, in file order.
std::pair<std::vector<std::string>, std::vector<std::string>> SavedPapers(const fs::path &file) {
  std::pair<std::vector<std::string>, std::vector<std::string>> saved;
  const std::optional<Json::Value> text = ParseJson(FileText(file));
  // A function that returns a value can't use ASSERT_TRUE, so the failure is recorded here and the
  // empty pair is returned below.
  EXPECT_TRUE(text);
  if (!text)
    return saved;
  // Rows may stand in any of three lists, told apart by suffix. A list that isn't in the file
  // reads as a null value, over which the loop makes no turns.
  for (const char *list : {"result", "result1", "result2"})
    for (const Json::Value &row : (*text)[list])
      saved.first.push_back(row["examNo"].asString());
  for (const char *list : {"image", "image1", "image2"})
    for (const Json::Value &row : (*text)[list])
      saved.second.push_back(row["url"].asString());
  return saved;
}

// Saving into a folder that already has a result.json merges the two. A number scanned again
// replaces its earlier row and moves to the new batch's place, while papers without a number are
// never taken for the same paper, so both empty ones stay.
TEST_F(BatchSaveTest, ASecondBatchInTheSameFolderJoinsThePapersSavedThere) {
  AddPaper("20240001");
  AddPaper("20240003");
  AddPaper("");
  ASSERT_GE(Save(false), 0) << m_message;
  // The first batch is dropped so that the second Save gets new papers only; the earlier ones can
  // then come from result.json alone.
  for (_RESULT_NODE &paper : m_papers)
    FreePageImages(paper);
  m_papers.clear();

  // The next batch: 20240003 scanned again, a new paper and another without a number.
  AddPaper("20240003");
  AddPaper("20240005");
  AddPaper("");
  ASSERT_GE(Save(false), 0) << m_message;
  const auto [papers, files] = SavedPapers(m_root / "data" / "room-101" / "result.json");
  // The rows kept from the first batch come first, then the second batch in its own order. The old
  // row of 20240003 is gone from between them.
  EXPECT_EQ(papers, (std::vector<std::string>{"20240001", "", "20240003", "20240005", ""}));
  // An empty number is written as "_", which gives "__1.jpg" for page 1. A name already used in
  // the folder gets "(2)" before the page suffix, so the second scan of 20240003 goes to
  // "20240003(2)_1.jpg" and the second unnumbered paper to "_(2)_1.jpg".
  EXPECT_EQ(files, (std::vector<std::string>{
                       "room-101/20240001_1.jpg", "room-101/20240001_2.jpg", "room-101/__1.jpg",
                       "room-101/__2.jpg", "room-101/20240003(2)_1.jpg",
                       "room-101/20240003(2)_2.jpg", "room-101/20240005_1.jpg",
                       "room-101/20240005_2.jpg", "room-101/_(2)_1.jpg", "room-101/_(2)_2.jpg"}));
}

TEST_F(BatchSaveTest, AResultFileThatCannotBeReadIsNeverSavedOver) {
  const fs::path file = m_root / "data" / "room-101" / "result.json";
  fs::create_directories(file.parent_path());
  // The JSON breaks off in the middle of a string. The temporary stream closes at the end of the
  // statement, so the text is on disk before Save reads it.
  std::ofstream(file) << "{\"result\": [{\"examNo\": \"2024";
  AddPaper("20240001");
  // Forgets what was requested earlier, so the empty list below speaks for Save alone: although
  // submission was asked for, nothing is sent.
  m_server.ClearRequests();
  EXPECT_EQ(Save(true), kResultFileUnreadable);
  EXPECT_EQ(m_message, kResultFileUnreadableText);
  EXPECT_EQ(FileText(file), "{\"result\": [{\"examNo\": \"2024");
  EXPECT_TRUE(m_server.Requests().empty());
}

// The refusal comes before any folder is made. SetUp only works out the root's path, so the root
// still doesn't exist afterwards.
TEST_F(BatchSaveTest, AnEmptyBatchIsRefused) {
  EXPECT_EQ(Save(false), kResultEmptyBatch);
  EXPECT_EQ(m_message, "结果为空");
  EXPECT_FALSE(fs::exists(m_root));
}

// An online paper puts both its pages and result.json one level deeper, in "online" below the
// folder given to Save.
TEST_F(BatchSaveTest, AnOnlineBatchIsSavedInItsOnlineFolder) {
  _RESULT_NODE *paper = AddPaper("20240001");
  paper->online = true;
  EXPECT_GE(Save(false), 0) << m_message;
  EXPECT_TRUE(fs::exists(m_root / "data" / "room-101" / "online" / "20240001_1.jpg"));
  EXPECT_TRUE(fs::exists(m_root / "data" / "room-101" / "online" / "result.json"));
}

TEST_F(BatchSaveTest, APageWriteFailureKeepsWhatWasWrittenAndTheRest) {
  AddPaper("20240001");
  _RESULT_NODE *kept = AddPaper("20240003");
  // This paper goes to the local folder and the first to the data folder, so one batch has a paper
  // that can be written and one that can't.
  kept->keepLocal = true;
  // A file where the local folder should be: fails for any user, root included.
  fs::create_directories(m_root);
  std::ofstream(m_root / "local") << "not a folder";
  m_server.ClearRequests();

  EXPECT_EQ(Save(true), -1);
  EXPECT_EQ(m_message, "写文件失败，本地磁盘空间可能不足，请检查。");
  EXPECT_EQ(FileText(m_root / "data" / "room-101" / "20240001_1.jpg"), "20240001-front");
  // The paper written before the failure keeps its path, while the one that failed keeps its
  // blocks and has no path, so its pages aren't lost. Neither result.json nor a submission follows
  // a failed page.
  EXPECT_FALSE(m_papers.front().pagePaths[0].empty());
  EXPECT_NE(kept->pageImages[0], nullptr);
  EXPECT_TRUE(kept->pagePaths[0].empty());
  EXPECT_FALSE(fs::exists(m_root / "data" / "room-101" / "result.json"));
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(BatchSaveTest, AResultFileFailureKeepsThePageFilesAndSubmitsNothing) {
  AddPaper("20240001");
  // A folder stands where result.json should go, and its child keeps it from being removed as an
  // empty one. Page files can still be written beside it, so the failure falls between the pages
  // and the submission.
  fs::create_directories(m_root / "data" / "room-101" / "result.json" / "busy");
  m_server.ClearRequests();

  EXPECT_LT(Save(true), 0);
  EXPECT_EQ(m_message, "保存本地结果失败，本地磁盘空间可能不足，请检查。");
  EXPECT_EQ(FileText(m_root / "data" / "room-101" / "20240001_2.jpg"), "20240001-back");
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(BatchSaveTest, AFailedPutGivesNoAddressAndCountsNoBytes) {
  _RESULT_NODE *paper = AddPaper("20240001");
  // Makes the server answer the put with status 500. The result is then negative, the address
  // stays empty, so CheckBatchUploaded would still count the page as missing, and the byte counter
  // doesn't move.
  m_server.AddFault(devserver::Fault::Status("", 500));
  const std::int32_t bytesBefore = g_nUploadedBytes;
  EXPECT_LT(PutPageBlock(paper->pageImages[0], "e-1", "c-math", paper->pageUrls[0]), 0);
  EXPECT_EQ(paper->pageUrls[0], "");
  EXPECT_EQ(g_nUploadedBytes, bytesBefore);
  EXPECT_LT(PutPageBlock(nullptr, "e-1", "c-math", paper->pageUrls[0]), 0);
}

} // namespace
