/*
 * Exercises the file and folder helpers on real temporary folders, and the global memory block
 * helpers on blocks filled from literals. The file helpers are judged by their return codes and by
 * what is then found on disk. The copy test compares the live block count at its start and end, so
 * each block it makes has to be freed in between.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "filehelpers.h"
#include "globalblocks.h"

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder and removes it with its contents. mkdtemp replaces the X characters in
// place, so the pattern has to be a writable string.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "helpers-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
      path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

private:
  fs::path path_;
};

// The block holds exactly the given bytes, without a terminating NUL, and is unlocked again once
// the guard goes; the caller frees it.
HGLOBAL BlockWith(std::string_view bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  win::GlobalLockGuard lock(block);
  std::memcpy(lock.data(), bytes.data(), bytes.size());
  return block;
}

} // namespace

TEST(FileHelpers, ProgramFolderEndsInSlash) {
  const std::string folder = GetModuleDir();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::is_directory(folder));
  const std::string logsBase = MakeLogsDir();
  EXPECT_EQ(logsBase.back(), '/');
  EXPECT_TRUE(fs::is_directory(fs::path(logsBase) / "logs"));
}

TEST(FileHelpers, FileTestsAndWrites) {
  TempFolder temp;
  const std::string file = (temp.path() / "x.bin").string();
  EXPECT_EQ(WriteFileBytes(file, "abc", 3), 3);
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(IsFileReadable(file));
  EXPECT_FALSE(FileExists(temp.path().string()));
  // A missing parent folder is reported as -2 and not created, unlike in WriteHGlobalToFile below.
  EXPECT_EQ(WriteFileBytes((temp.path() / "missing" / "x").string(), "abc", 3), -2);
}

TEST(FileHelpers, TextResource) {
  std::string text;
  std::string error;
  EXPECT_EQ(LoadTextResource(205, text, error), 0);
  EXPECT_EQ(text, "CREATE TABLE scans (id INTEGER);\n");
  EXPECT_EQ(LoadTextResource(999, text, error), -1);
  EXPECT_EQ(error, "获取初始化资源失败");
}

TEST(GlobalBlocks, CopyLeavesSourceLockCountAlone) {
  const std::size_t before = win::GlobalLiveBlockCount();
  HGLOBAL source = BlockWith("page bytes");
  // Held across the copy: the source must still count 1 afterwards, while the copy starts at 0.
  GlobalLock(source);
  HGLOBAL copy = CopyHGlobal(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(win::GlobalLockCount(source), 1);
  EXPECT_EQ(win::GlobalLockCount(copy), 0);
  EXPECT_EQ(GlobalSize(copy), GlobalSize(source));
  {
    win::GlobalLockGuard bytes(copy);
    EXPECT_EQ(std::memcmp(bytes.data(), "page bytes", 10), 0);
  }
  GlobalUnlock(source);
  EXPECT_EQ(CopyHGlobal(nullptr), nullptr);
  HGLOBAL empty = GlobalAlloc(GHND, 0);
  EXPECT_EQ(CopyHGlobal(empty), nullptr); // cannot be locked
  FreeHGlobal(empty);
  FreeHGlobal(copy);
  FreeHGlobal(source);
  FreeHGlobal(nullptr);
  EXPECT_EQ(win::GlobalLiveBlockCount(), before);
}

TEST(GlobalBlocks, WriteCreatesTheFolderWithSpaces) {
  TempFolder temp;
  win::UniqueHGlobal block(BlockWith("jpeg"));
  const fs::path folder = temp.path() / "exam 1" / "course two";
  WriteHGlobalToFile(folder.string(), "re-recog.jpg", block.get());
  std::ifstream in(folder / "re-recog.jpg");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "jpeg");
  // One entry means "exam 1" was made as a single folder; a path split at its spaces would leave
  // others beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);

  WriteHGlobalToFile("", "x.jpg", block.get());
  WriteHGlobalToFile(folder.string(), "", block.get());
  // A null block must be turned away before the folder is created, which the next check shows.
  WriteHGlobalToFile((temp.path() / "none").string(), "x.jpg", nullptr);
  EXPECT_FALSE(fs::exists(temp.path() / "none"));
}
