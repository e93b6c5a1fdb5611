// Page files of papers: their names and folders, whole-file writes and reads, reading a
// paper's page, downloads (devserver) and deleting a paper's files inside the data root.
#include <gtest/gtest.h>

#include "pagefiles.h"

#include <globalblocks.h>
#include <network/tests/network_test_support.h>

#include <devserver/certificates.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id keeps parallel runs apart and the name keeps the tests of one run apart. A
// leftover folder of the same name is removed first, so the caller starts with an empty folder,
// which it has to delete itself.
fs::path TestFolder(const char *name) {
  const fs::path folder =
      fs::temp_directory_path() / ("pagefiles-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Returns the new block unlocked, since the guard ends with the function. The block belongs to the
// caller, who frees it or hands it to a node.
HGLOBAL BlockOf(const std::string &bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  win::GlobalLockGuard lock(block);
  std::memcpy(lock.data(), bytes.data(), bytes.size());
  return block;
}

// Takes the length from the lock and not from a terminator, so zero bytes survive and a comparison
// checks the size too. The block stays with its owner.
std::string BytesOf(HGLOBAL block) {
  win::GlobalLockGuard lock(block);
  return std::string(static_cast<const char *>(lock.data()), lock.size());
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file exists.
std::string FileText(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Both pages start with an image and with empty path and address, which is the state of a page not
// yet written. The blocks are raw handles: what WritePaperPages does not free, the test must, with
// FreePageImages or FreeHGlobal.
_RESULT_NODE Paper(const std::string &examNo, const std::string &front, const std::string &back) {
  _RESULT_NODE node;
  node.answer.examNo = examNo;
  node.pageImages = {BlockOf(front), BlockOf(back)};
  node.pagePaths.assign(2, std::string());
  node.pageUrls.assign(2, std::string());
  return node;
}

// Replaces the clock of PageFolders so that stamped names can be predicted: 9:05:07 appears as
// "_090507". The expected names use only the time of day.
std::tm FixedTime() {
  std::tm time{};
  time.tm_year = 126;
  time.tm_hour = 9;
  time.tm_min = 5;
  time.tm_sec = 7;
  return time;
}

// Each test works below a root of its own, with the data and local folders inside it. Neither is
// created here, so a test that needs one to exist beforehand makes it. Files that land beside the
// data folder still lie in the root and go with it in TearDown.
class PageFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_root = TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The empty last component leaves a trailing slash on the string, as in ".../data/".
    m_folders.dataDir = (m_root / "data" / "").string();
    m_folders.localDir = (m_root / "local" / "").string();
    m_folders.clock = FixedTime;
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path m_root;
  PageFolders m_folders;
  std::list<std::string> m_written;
};

// Page index 0 gives the suffix "_1". A backslash after the folder counts as a slash, and an
// online paper goes to "online/", which is not doubled when the folder says so already. Slashes in
// an exam number become underscores while its dots stay, so "../../evil" turns into ".._.._evil";
// a number that is just ".." becomes "_".
TEST_F(PageFilesTest, PagesAreNamedByTheirSanitisedExamNumberInTheirFolder) {
  fs::create_directories(m_root / "local" / "room");
  // This file makes the difference between K1 and K2: neither case asks for a stamp, but K1's
  // local name is taken and gets one, while K2's is free and stays plain.
  std::ofstream(m_root / "local" / "room" / "K1_1.jpg") << "earlier scan";
  struct Case {
    const char *examNo;
    const char *folder;
    bool online, keepLocal, stamp;
    const char *front; // relative to the test folder
  } const cases[] = {
      {"20240001", "room/", false, false, false, "data/room/20240001_1.jpg"},
      {"20240001", "room\\", false, false, true, "data/room/20240001_1_090507.jpg"},
      {"20240001", "", true, false, false, "data/online/20240001_1.jpg"},
      {"20240001", "online/", true, false, false, "data/online/20240001_1.jpg"},
      {"K1", "room/", false, true, false, "local/room/K1_1_090507.jpg"},
      {"K2", "room/", false, true, false, "local/room/K2_1.jpg"},
      {"../../evil", "room/", false, false, false, "data/room/.._.._evil_1.jpg"},
      {"..", "room/", false, false, false, "data/room/__1.jpg"},
      {"a/b", "room/", false, false, false, "data/room/a_b_1.jpg"},
  };
  for (const Case &c : cases) {
    _RESULT_NODE node;
    node.answer.examNo = c.examNo;
    node.online = c.online;
    node.keepLocal = c.keepLocal;
    EXPECT_EQ(PageFilePath(node, 0, c.folder, c.stamp, m_folders), (m_root / c.front).string())
        << c.examNo << " in " << c.folder;
  }
  // The exam number is harmless here; it is the folder that climbs out, since data/room/../../out
  // is a sibling of data. Such a folder gives an empty path instead of a file name.
  _RESULT_NODE node;
  node.answer.examNo = "1";
  EXPECT_EQ(PageFilePath(node, 1, "room/../../out/", false, m_folders), "");
}

TEST_F(PageFilesTest, WritingAPaperWritesEachUnwrittenPageOnceAndFreesItsImage) {
  _RESULT_NODE node = Paper("20240001", "front-bytes", "back");
  node.pagePaths[1] = "kept/back.jpg"; // written before: left alone
  // The handle is cleared along with the block, so that nothing later frees or reads it again.
  FreeHGlobal(node.pageImages[1]);
  node.pageImages[1] = nullptr;

  // 11 is the length of "front-bytes". The back page has a path already, so it adds nothing to the
  // result and its path stays as it was.
  EXPECT_EQ(WritePaperPages(node, "room/", false, m_folders, m_written), 11);
  const fs::path front = m_root / "data" / "room" / "20240001_1.jpg";
  EXPECT_EQ(FileText(front), "front-bytes");
  EXPECT_EQ(node.pageImages[0], nullptr);
  EXPECT_EQ(node.pagePaths, (std::vector<std::string>{front.string(), "kept/back.jpg"}));
  // The list receives the file written by this call, but not the back page's path, which was there
  // before.
  EXPECT_EQ(m_written, std::list<std::string>{front.string()});
  // Nothing left to write.
  EXPECT_EQ(WritePaperPages(node, "room/", false, m_folders, m_written), 0);

  // A page without file and image cannot be written.
  _RESULT_NODE missing = Paper("20240002", "f", "b");
  FreeHGlobal(missing.pageImages[1]);
  missing.pageImages[1] = nullptr;
  // One page that cannot be written makes the whole call return -1. FreePageImages then releases
  // whatever images the node still holds.
  EXPECT_EQ(WritePaperPages(missing, "room/", false, m_folders, m_written), -1);
  FreePageImages(missing);
}

// Pages written ahead of the page's lock: filing names them where they would have been
// written (a variant name included); a page whose image changed since is written, and what
// was staged and never named leaves no file.
TEST_F(PageFilesTest, StagedPagesAreNamedWhereTheirPaperGoesAndLeaveNothingElse) {
  const fs::path room = m_root / "data" / "room";
  fs::create_directories(room);
  // Takes the paper's first choice of name, so filing has to move on to "20240001(2)" for both
  // pages.
  std::ofstream(room / "20240001_1.jpg") << "another paper's";
  // Lists each regular file at any depth below the data folder, relative to it, so a staged file
  // is found wherever it was put.
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(m_root / "data"))
      if (entry.is_regular_file())
        names.insert(entry.path().lexically_relative(m_root / "data").string());
    return names;
  };
  {
    _RESULT_NODE node = Paper("20240001", "front-bytes", "back-bytes");
    StagedPages staged = StagePaperPages(node, m_folders);
    EXPECT_EQ(files().size(), 3u) << "the two staged pages beside the earlier file";
    // The back was turned after staging, in the same block and at the same size (as a freed
    // block's address may come back for the next): its new bytes are what the file holds.
    {
      // The inner braces unlock the block before WritePaperPages reads it.
      const win::GlobalLockGuard back(node.pageImages[1]);
      std::memcpy(back.data(), "BACK-BYTES", 10);
    }
    // 10 is the length of the rewritten back page; the 11 bytes of the front, staged before, are
    // not added to it.
    EXPECT_EQ(WritePaperPages(node, "room/", false, m_folders, m_written, &staged), 10);
    EXPECT_EQ(FileText(room / "20240001(2)_1.jpg"), "front-bytes");
    EXPECT_EQ(FileText(room / "20240001(2)_2.jpg"), "BACK-BYTES");
    // Two pages went into the room folder, but it is listed once, so the sync below has one folder
    // to handle.
    EXPECT_EQ(staged.folders, std::vector<fs::path>{room});
    SyncStagedFolders(staged);
  }
  // Checked after the staged object has gone out of scope. Comparing the full set shows both that
  // the earlier file is still there and that no staged file stayed behind, the outdated back page
  // included.
  EXPECT_EQ(files(), (std::set<std::string>{"room/20240001_1.jpg", "room/20240001(2)_1.jpg",
                                            "room/20240001(2)_2.jpg"}));
  {
    // This paper is staged and never filed. The scope ends before the count, which must still be
    // the three files from above.
    _RESULT_NODE unfiled = Paper("20240002", "f", "b");
    StagedPages staged = StagePaperPages(unfiled, m_folders);
    FreePageImages(unfiled);
  }
  EXPECT_EQ(files().size(), 3u);
}

// The order of the cases matters, as each name depends on the files left by those before it. An
// empty number and ".." both become "_", so they share one count: "_", "_(2)", "_(3)". The front
// and back of a paper always get the same variant.
TEST_F(PageFilesTest, PapersOfOneExamNumberOrOfNoneNeverShareAFile) {
  // A file of an earlier paper is there already; it is never replaced.
  fs::create_directories(m_root / "data" / "room");
  std::ofstream(m_root / "data" / "room" / "1003_1.jpg") << "earlier";
  struct Case {
    const char *examNo;
    const char *front; // relative to data/room/
  } const cases[] = {
      {"1001", "1001_1.jpg"}, {"1001", "1001(2)_1.jpg"}, {"1001", "1001(3)_1.jpg"},
      {"", "__1.jpg"},        {"", "_(2)_1.jpg"},        {"..", "_(3)_1.jpg"},
      {"1002", "1002_1.jpg"}, {"1003", "1003(2)_1.jpg"},
  };
  // The nodes are kept and checked only after the last write. Had a later paper replaced the file
  // of an earlier one, the tag in the contents would show it.
  std::vector<_RESULT_NODE> papers;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string tag = std::to_string(i);
    papers.push_back(Paper(cases[i].examNo, "front " + tag, "back " + tag));
    ASSERT_GT(WritePaperPages(papers.back(), "room/", false, m_folders, m_written), 0);
  }
  const fs::path room = m_root / "data" / "room";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string tag = std::to_string(i);
    std::string back = cases[i].front;
    // The page digit stands five characters from the end, before ".jpg": in "1001_1.jpg", ten
    // characters long, index 5 is the "1" that becomes "2".
    back.replace(back.size() - 5, 1, "2");
    EXPECT_EQ(papers[i].pagePaths,
              (std::vector<std::string>{(room / cases[i].front).string(), (room / back).string()}));
    EXPECT_EQ(FileText(room / cases[i].front), "front " + tag);
    EXPECT_EQ(FileText(room / back), "back " + tag);
  }
  EXPECT_EQ(FileText(room / "1003_1.jpg"), "earlier");
  // Eight papers with two pages each make 16 entries; the file placed by hand is not among them.
  EXPECT_EQ(m_written.size(), 2 * std::size(cases));
}

TEST_F(PageFilesTest, AFailedWriteKeepsTheImagesNotWritten) {
  // A file where the folder should be: fails for any user, root included.
  fs::create_directories(m_root / "data");
  std::ofstream(m_root / "data" / "room") << "not a folder";
  _RESULT_NODE node = Paper("20240001", "front", "back");
  // After the failure the image is still in its block, the path is still empty and nothing is
  // listed as written, so the paper has lost nothing and could be written again.
  EXPECT_EQ(WritePaperPages(node, "room/", false, m_folders, m_written), -1);
  EXPECT_NE(node.pageImages[0], nullptr);
  EXPECT_EQ(BytesOf(node.pageImages[0]), "front");
  EXPECT_EQ(node.pagePaths[0], "");
  EXPECT_TRUE(m_written.empty());
  FreePageImages(node);

  // A bare file name without any folder part is refused as well.
  EXPECT_EQ(WritePageFile("no-folder.jpg", "x", 1), -1);
}

TEST_F(PageFilesTest, FilesAreReplacedWholeAndReadBackWhole) {
  const std::string path = (m_root / "a" / "b" / "f.jpg").string();
  // The folders a and b do not exist yet, so the write has to create them. The result is the
  // number of bytes written.
  ASSERT_EQ(WritePageFile(path, "first version", 13), 13);
  // Shorter than the first text on purpose: written over the old bytes without cutting the file,
  // it would read "secondversion".
  ASSERT_EQ(WritePageFile(path, "second", 6), 6);
  BlockResult read = ReadPageFile(path);
  // A page read from a file reports 1, not its size; ReadPaperPage passes this on below, whereas a
  // page copied from its image reports its byte count.
  ASSERT_EQ(read.result, 1);
  EXPECT_EQ(BytesOf(read.block.get()), "second");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "a" / "b"), fs::directory_iterator()), 1);

  // A missing file gives a negative result and an empty block, so callers can test either.
  EXPECT_EQ(ReadPageFile((m_root / "none.jpg").string()).result, -2);
  EXPECT_FALSE(ReadPageFile((m_root / "none.jpg").string()).block);
}

TEST_F(PageFilesTest, APaperPageIsReadFromItsImageOrItsFile) {
  // Page 0 keeps its image and has no file; page 1 is changed below to have a file and no image,
  // so each read can take only one way.
  _RESULT_NODE node = Paper("20240001", "front", "back");
  ASSERT_EQ(WritePageFile((m_root / "b.jpg").string(), "back file", 9), 9);
  FreeHGlobal(node.pageImages[1]);
  node.pageImages[1] = nullptr;
  node.pagePaths[1] = (m_root / "b.jpg").string();

  BlockResult front = ReadPaperPage(node, 0);
  EXPECT_EQ(front.result, 5);
  EXPECT_NE(front.block.get(), node.pageImages[0]); // a copy
  EXPECT_EQ(BytesOf(front.block.get()), "front");
  BlockResult back = ReadPaperPage(node, 1);
  EXPECT_EQ(back.result, 1);
  EXPECT_EQ(BytesOf(back.block.get()), "back file");
  // Index 2 lies past the node's two pages and gives an error code of its own.
  EXPECT_EQ(ReadPaperPage(node, 2).result, -1413);
  // With the image gone as well, no source is left for the page, and the read must fail.
  node.pagePaths[1] = (m_root / "gone.jpg").string();
  EXPECT_LT(ReadPaperPage(node, 1).result, 0);
  FreePageImages(node);
}

TEST_F(PageFilesTest, DeletingAPaperRemovesOnlyItsFilesInsideTheDataRoot) {
  const fs::path root = m_root / "data";
  const std::string absolute = (root / "room" / "1_1.jpg").string();
  ASSERT_GT(WritePageFile(absolute, "a", 1), 0);
  ASSERT_GT(WritePageFile((root / "room" / "1_2.jpg").string(), "b", 1), 0);
  ASSERT_GT(WritePageFile((m_root / "outside.jpg").string(), "c", 1), 0);
  _RESULT_NODE node;
  // An absolute path, one relative to the data folder, one that begins with the root's text but
  // resolves outside it, and an empty one. The third shows that comparing prefixes is not enough:
  // the ".." has to be resolved first. The empty one belongs to a page without a file and must be
  // passed over.
  node.pagePaths = {absolute, "room/1_2.jpg", (root / ".." / "outside.jpg").string(), ""};
  DeletePageFiles(node, m_folders.dataDir, root.string());
  EXPECT_FALSE(fs::exists(absolute));
  EXPECT_FALSE(fs::exists(root / "room" / "1_2.jpg"));
  EXPECT_TRUE(fs::exists(m_root / "outside.jpg"));
}

class DownloadTest : public PlatformTest {};

TEST_F(DownloadTest, AnAddressIsReadWholeOrGivesItsStatus) {
  m_server.State().PutObject("varn-dev/pages/p1.jpg", "page bytes");
  const std::string url = m_server.BaseUrl("/varn-dev/pages/p1.jpg");
  DownloadResult read = DownloadBytes(url);
  // A successful download returns its byte count, here the 10 bytes of "page bytes". DownloadBlock
  // reports the same and delivers the bytes in a global block.
  EXPECT_EQ(read.result, 10);
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "page bytes");
  BlockResult block = DownloadBlock(url);
  EXPECT_EQ(block.result, 10);
  EXPECT_EQ(BytesOf(block.block.get()), "page bytes");

  // An HTTP error comes back as its negated status, so 404 gives -404 and cannot be mistaken for a
  // byte count.
  EXPECT_EQ(DownloadBytes(m_server.BaseUrl("/varn-dev/pages/none.jpg")).result, -404);
  EXPECT_EQ(DownloadBlock(m_server.BaseUrl("/varn-dev/pages/none.jpg")).result, -404);
  EXPECT_FALSE(DownloadBlock(m_server.BaseUrl("/varn-dev/pages/none.jpg")).block);
  // A file address must fail, even though this path normally exists on Unix systems.
  EXPECT_LT(DownloadBytes("file:///etc/passwd").result, 0);
}

TEST(DownloadOverHttpsTest, AnAddressWithoutSchemeIsReadOverHttps) {
  const fs::path folder = TestFolder("https");
  const devserver::TestPki pki = devserver::MakeTestPki(folder);
  devserver::DevServer server;
  server.Start(TestFixture(), {"127.0.0.1", 0, pki.valid, 0});
  server.State().PutObject("varn-dev/pages/p2.jpg", "secure page");
  net::TransportOptions options;
  // The client has to be told of the test authority, or it would reject the server's certificate.
  options.caFile = pki.caFile;
  net::SetTransportOptions(options);
  const std::string https = server.BaseUrl("/varn-dev/pages/p2.jpg", true);
  const std::string schemeless = https.substr(https.find("//"));
  DownloadResult read = DownloadBytes(schemeless);
  EXPECT_EQ(read.result, 11);
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "secure page");
  // The transport options are global to the process; without this reset, later tests would go on
  // with the authority file of a folder deleted below.
  net::SetTransportOptions({});
  server.Stop();
  fs::remove_all(folder);
}

} // namespace
