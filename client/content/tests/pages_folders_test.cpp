// The page's data folder and temporary cache: names from the chosen exam and course, kept
// inside the data root, and a cache that touches only its own exam and course.
#include "pages_fixture.h"

#include <content/result/contentpattern.h>
#include <settings.h>

#include <fstream>
#include <future>

using namespace pagetest;
namespace fs = std::filesystem;

namespace {

// Checks which folders a page makes for its data and its temporary cache, on a real directory tree
// in the fixture's private folder. A test scripts one exam with one course on the server, opens a
// probe page, picks both items, then calls PrepareDataFolder or PrepareTempCache and compares the
// page's path members with the disk. The picks must come before those calls, because the folder
// names are taken from the chosen items. The cache path also depends on the global user id, and
// both paths on the root written to the registry.
class Folders : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    // The base class does not reset the user id, so it is saved here and put back in TearDown;
    // otherwise it would leak into later tests.
    m_savedUser = g_strUserId;
    g_strUserId = "u-1";
  }
  void TearDown() override {
    g_strUserId = m_savedUser;
    PageTest::TearDown();
  }

  // A paper-scan page with the one exam and course chosen.
  Probe<ContentPattern> *Choose(const std::string &examName, const std::string &examId,
                                const std::string &courseName, const std::string &courseId) {
    server.exams = {Exam(examId, examName)};
    server.courses[examId] = {Course(courseId, courseName)};
    auto *page = Open<ContentPattern>();
    // The exam combo is filled by a load that starts with the page, so it must finish before the
    // first Pick. Picking the exam loads the courses, and Pick waits for that.
    Settle();
    Pick(page->m_pComboExam, 0);
    Pick(page->m_pComboCourse, 0);
    return page;
  }
  fs::path UseRoot() {
    fs::path root = folder / "root";
    fs::create_directories(root);
    EXPECT_EQ(WriteRegistryText("LocalDirt", root.string(), true), 0);
    return root;
  }

private:
  std::string m_savedUser;
};

} // namespace

TEST_F(Folders, FolderNamesComeFromTheChosenItemsAndStayInsideTheRoot) {
  struct Case {
    const char *exam;
    const char *examId;
    const char *course;
    const char *courseId;
    const char *dataDir;  // under the root
    const char *cacheDir; // under the root
  };
  // The data folder drops a count at the end of the course name while the cache keeps it: 语文(12)
  // gives 语文[c1] and 语文(12)[c1]. Of an id such as 111:222 only the part before the colon is used.
  // Slashes become underscores, so ../x turns into the single folder .._x instead of climbing out.
  const Case cases[] = {
      {"期中考试", "e1", "语文(12)", "c1", "varnel/期中考试[e1]/语文[c1]/",
       "tempcache/u-1/期中考试[e1]/语文(12)[c1]/"},
      {"期中考试", "e1", "数学", "111:222", "varnel/期中考试[e1]/数学[111]/",
       "tempcache/u-1/期中考试[e1]/数学[111]/"},
      {"../x", "e9", "a/b", "c9", "varnel/.._x[e9]/a_b[c9]/", "tempcache/u-1/.._x[e9]/a_b[c9]/"},
  };
  const fs::path root = UseRoot();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.exam + std::string(" ") + c.course);
    auto *page = Choose(c.exam, c.examId, c.course, c.courseId);
    ASSERT_EQ(page->PrepareDataFolder(), 0);
    EXPECT_EQ(page->m_strDataDir, (root / c.dataDir).string());
    EXPECT_TRUE(fs::is_directory(page->m_strDataDir));
    ASSERT_EQ(page->PrepareTempCache(), 0);
    EXPECT_EQ(page->m_strTempCacheDir, (root / c.cacheDir).string());
    EXPECT_TRUE(fs::is_directory(page->m_strTempCacheDir));
    host->ClosePage();
  }
}

// No LocalDirt value is written here, so the root falls back to the varnel folder under
// XDG_DATA_HOME.
TEST_F(Folders, WithoutADataRootSettingTheLocalDataFolderIsTheRoot) {
  auto *page = Choose("期中考试", "e1", "语文", "c1");
  ASSERT_EQ(page->PrepareDataFolder(), 0);
  EXPECT_EQ(page->m_strDataDir, (folder / "data/varnel/期中考试[e1]/语文[c1]/").string());
}

TEST_F(Folders, TheTempCacheOfOneExamAndCourseLeavesOthersAlone) {
  const fs::path root = UseRoot();
  const fs::path other = root / "tempcache/u-1/期末考试[e2]/英语[c3]/unsaved.jpg";
  fs::create_directories(other.parent_path());
  std::ofstream(other) << "scan";
  auto *page = Choose("期中考试", "e1", "语文", "c1");
  ASSERT_EQ(page->PrepareTempCache(), 0);
  std::ofstream(page->m_strTempCacheDir + "old.jpg") << "scan";

  // Preparing the same choice again empties the folder, so old.jpg, written after the first call,
  // must be gone.
  ASSERT_EQ(page->PrepareTempCache(), 0);
  EXPECT_FALSE(fs::exists(page->m_strTempCacheDir + "old.jpg")) << "its own cache starts empty";
  EXPECT_TRUE(fs::exists(other));
  // A sheet that no paper holds keeps the folder; once it is gone, the folder goes.
  const std::string sheet = page->m_strTempCacheDir + "sheet_1.png";
  std::ofstream(sheet) << "scan";
  std::ofstream(page->m_strTempCacheDir + "mode") << "1";
  // The return value is 0 whether the folder is kept or removed, so only the disk tells. The mode
  // file does not count as a sheet: it is still there when the second call removes the folder.
  EXPECT_EQ(page->ReleaseTempCache(), 0);
  EXPECT_TRUE(fs::exists(sheet));
  fs::remove(sheet);
  EXPECT_EQ(page->ReleaseTempCache(), 0);
  EXPECT_FALSE(fs::exists(page->m_strTempCacheDir));
  EXPECT_TRUE(fs::exists(other));

  // The folder has to exist, or a refused delete would look the same as one that found nothing.
  fs::create_directories(folder / "outside");
  EXPECT_NE(page->DeleteDataFolder("\\..\\outside", false), 0);
  EXPECT_NE(page->DeleteDataFolder((folder / "outside").string(), true), 0);
  EXPECT_TRUE(fs::exists(folder / "outside")) << "deletes stay inside the data root";
}

TEST_F(Folders, ExamsWithLongNamesThatDifferOnlyInTheirIdsKeepTheirOwnFolders) {
  UseRoot();
  // 90 characters of three UTF-8 bytes are 270 bytes, more than the 255 that common Linux file
  // systems allow for one name. The name has to be shortened without losing the id in brackets.
  std::string longName;
  for (int i = 0; i < 90; ++i)
    longName += "期";
  auto *first = Choose(longName, "e-1", longName, "c-1");
  ASSERT_EQ(first->PrepareDataFolder(), 0);
  ASSERT_EQ(first->PrepareTempCache(), 0);
  const std::string firstData = first->m_strDataDir;
  const std::string unsaved = first->m_strTempCacheDir + "unsaved_1.png";
  // Leaving the paper-scan page empties its own course's cache: the unsaved scan is left by
  // a page that ended without leaving.
  host->ClosePage();
  // Closing the page may have removed this folder, and an ofstream does not create missing
  // directories.
  fs::create_directories(fs::path(unsaved).parent_path());
  std::ofstream(unsaved) << "scan";

  auto *second = Choose(longName, "e-2", longName, "c-1");
  ASSERT_EQ(second->PrepareDataFolder(), 0);
  EXPECT_NE(second->m_strDataDir, firstData);
  EXPECT_NE(second->m_strDataDir.find("[e-2]"), std::string::npos);
  EXPECT_EQ(second->ReleaseTempCache(), 0);
  EXPECT_TRUE(fs::exists(unsaved)) << "the other exam's unsaved scan stays";
}

TEST_F(Folders, EachAccountKeepsItsOwnTempCache) {
  UseRoot();
  auto *page = Choose("期中考试", "e1", "语文", "c1");
  ASSERT_EQ(page->PrepareTempCache(), 0);
  const std::string first = page->m_strTempCacheDir + "unsaved_1.png";
  std::ofstream(first) << "scan";

  // Another platform account signs in on this computer and scans the same course.
  g_strUserId = "u-2";
  // The page is neither reopened nor picked again, so the user id has to be read on each call.
  ASSERT_EQ(page->PrepareTempCache(), 0);
  EXPECT_NE(page->m_strTempCacheDir + "unsaved_1.png", first);
  EXPECT_EQ(page->ReleaseTempCache(), 0);
  EXPECT_TRUE(fs::exists(first)) << "the first account's unsaved scan stays";
}

TEST_F(Folders, AScanThreadReadsTheChoiceThroughTheUiThread) {
  const fs::path root = UseRoot();
  auto *page = Choose("期中考试", "e1", "语文", "c1");
  std::future<int> prepared =
      std::async(std::launch::async, [page] { return page->PrepareTempCache(); });
  // Blocking on get() here would stop the UI thread from serving the worker's request for the
  // choice, and both would wait forever. A zero wait only polls while PumpUntil keeps the UI
  // thread running.
  PumpUntil(
      [&] { return prepared.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(prepared.get(), 0);
  EXPECT_EQ(page->m_strTempCacheDir, (root / "tempcache/u-1/期中考试[e1]/语文[c1]/").string());
}

TEST(RegexRemove, KeepsWhatComesBeforeTheMatch) {
  const char *count = "\\([0-9]{1,5}\\)$";
  EXPECT_EQ(ContentBase::RegexRemove(count, 0, "语文(12)"), "语文");
  EXPECT_EQ(ContentBase::RegexRemove(count, 0, "数学"), "") << "no match gives the empty text";
  // Six digits exceed the one to five that the pattern allows, so nothing matches. The result is
  // then empty and not the input, which a caller has to handle.
  EXPECT_EQ(ContentBase::RegexRemove(count, 0, "物理(123456)"), "");
  // The number picks the match to cut at, counted from zero: match 1 is the second dash, which
  // leaves a-b.
  EXPECT_EQ(ContentBase::RegexRemove("-", 1, "a-b-c"), "a-b");
}
