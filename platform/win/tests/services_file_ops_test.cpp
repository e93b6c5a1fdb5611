/*
 * Exercises the file helpers on real files, each test in a scoped temporary folder of its own.
 * Beyond plain reading and writing, the tests pin down what is left on disk: whole files under
 * their final names, no stray temporary files, and nothing deleted outside a given root. Staged
 * files follow an order, Write before Place, and a successful Place ends the staging. The last
 * test kills a child process in the middle of a write to get a real leftover, then checks that the
 * clean-up takes that file alone.
 */
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services_temp_folder.h"
#include <win/error_codes.h>
#include <win/file_ops.h>

using namespace win;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path &file) { std::ofstream(file) << "x"; }

} // namespace

TEST(FileOps, FileTests) {
  ScopedTempFolder temp;
  const fs::path file = temp.path() / "a file.txt";
  Touch(file);
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(IsFileReadable(file));
  EXPECT_FALSE(FileExists(temp.path())); // a folder is no file
  EXPECT_FALSE(IsFileReadable(temp.path()));
  EXPECT_FALSE(FileExists(temp.path() / "missing"));
  EXPECT_FALSE(IsFileReadable(temp.path() / "missing"));
}

// A socket is a file that no one can open for reading, root included.
TEST(FileOps, FileThatCannotBeOpenedIsNotReadable) {
  ScopedTempFolder temp;
  const fs::path file = temp.path() / "socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the copy below leaves out the terminating zero; the zeroed address
  // supplies it only if a byte is left over.
  ASSERT_LT(file.native().size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, file.c_str(), file.native().size());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // Binding alone creates the socket's file, so no listen call is needed.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(IsFileReadable(file));
  ::close(listener);
}

TEST(FileOps, WriteAndReadBytes) {
  ScopedTempFolder temp;
  const fs::path file = temp.path() / "data.bin";
  // The length argument decides, not the zero in the middle: 3 + 1 + 3 bytes. The shorter write
  // that follows must leave 2 bytes, not 7.
  EXPECT_EQ(WriteFileBytes(file, "abc\0def", 7), 7);
  EXPECT_EQ(WriteFileBytes(file, "xy", 2), 2); // truncates
  const auto bytes = ReadFileBytes(file);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 2u);
  // The return value is a byte count or a negated error code, so a caller must check the sign. A
  // missing parent folder is not created and gives the same error as a missing file.
  EXPECT_EQ(WriteFileBytes(temp.path() / "no" / "such", "x", 1), Negated(ERROR_FILE_NOT_FOUND));
  DWORD error = 0;
  EXPECT_FALSE(ReadFileBytes(temp.path() / "missing", &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST(FileOps, AtomicWriteReplacesWholeFileWithOwnerOnlyPermissions) {
  ScopedTempFolder temp;
  const fs::path file = temp.path() / "settings";
  Touch(file);
  const std::string text = "new content";
  ASSERT_EQ(WriteFileAtomic(file, std::as_bytes(std::span(text.data(), text.size()))),
            ERROR_SUCCESS);
  std::ifstream in(file);
  std::string read;
  std::getline(in, read);
  EXPECT_EQ(read, text);
  // The file was first made by Touch with default permissions, so this shows that the replacement
  // brings its own instead of keeping the old ones.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// A staged file is whole under its temporary name before it is named; one never named, or
// staged again, leaves nothing behind; a failed naming keeps it staged.
TEST(FileOps, AStagedFileAppearsWholeWhenNamedAndLeavesNothingWhenNot) {
  ScopedTempFolder temp;
  const fs::path room = temp.path() / "room";
  fs::create_directories(room);
  const std::string text = "page bytes";
  const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
  // Counts direct entries only; files inside the room do not add to the count of the folder above
  // it.
  const auto entries = [&](const fs::path &folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  };
  {
    StagedFile staged;
    // Nothing has been written yet, so there is nothing to name.
    EXPECT_EQ(staged.Place(room / "none.jpg"), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_EQ(staged.Write(temp.path() / "page", bytes, fs::perms::owner_read), ERROR_SUCCESS);
    // Writing again on the same object must drop the first temporary file; otherwise the count
    // below would be 3.
    ASSERT_EQ(staged.Write(temp.path() / "page", bytes, fs::perms::owner_read), ERROR_SUCCESS);
    EXPECT_EQ(entries(temp.path()), 2); // the room and the one staged file
    // The target folder does not exist, so naming fails; the staged file must survive this for the
    // second Place to succeed.
    EXPECT_NE(staged.Place(temp.path() / "missing" / "1001_1.jpg"), ERROR_SUCCESS);
    EXPECT_TRUE(staged.Staged());
    ASSERT_EQ(staged.Place(room / "1001_1.jpg"), ERROR_SUCCESS);
    EXPECT_FALSE(staged.Staged());
  }
  std::ifstream in(room / "1001_1.jpg");
  std::string read;
  std::getline(in, read);
  EXPECT_EQ(read, text);
  // The permissions given to Write are still there after naming.
  EXPECT_EQ(fs::status(room / "1001_1.jpg").permissions() & fs::perms::all,
            fs::perms::owner_read);
  EXPECT_EQ(entries(temp.path()), 1);
  {
    StagedFile unnamed;
    ASSERT_EQ(unnamed.Write(temp.path() / "page", bytes, fs::perms::owner_read), ERROR_SUCCESS);
    // Ownership passes to the new object, and the old one must report nothing staged. When both go
    // out of scope the temporary file is removed, which the counts after the block confirm.
    StagedFile moved = std::move(unnamed);
    EXPECT_FALSE(unnamed.Staged());
    EXPECT_TRUE(moved.Staged());
  }
  EXPECT_EQ(entries(temp.path()), 1);
  EXPECT_EQ(entries(room), 1);
}

TEST(FileOps, CreateFolderRecursiveMakesEveryParent) {
  ScopedTempFolder temp;
  const fs::path folder = temp.path() / "with space" / "二" / "three";
  EXPECT_EQ(CreateFolderRecursive(folder), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(CreateFolderRecursive(folder), ERROR_SUCCESS); // already there
  Touch(temp.path() / "file");
  // A plain file already at the path is not accepted as a folder.
  EXPECT_NE(CreateFolderRecursive(temp.path() / "file"), ERROR_SUCCESS);
}

TEST(FileOps, DeleteIsConfinedToTheRoot) {
  ScopedTempFolder temp;
  const fs::path root = temp.path() / "root";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(root / "tempcache" / "exam");
  fs::create_directories(outside);
  Touch(root / "tempcache" / "exam" / "page.jpg");
  Touch(outside / "keep");
  // The link itself lies inside the root, so comparing path text would let it through; only
  // resolving it shows that it leads outside.
  fs::create_directory_symlink(outside, root / "link");

  struct Case {
    fs::path folder;
    DWORD expected;
  };
  const Case refused[] = {
      {root, ERROR_ACCESS_DENIED},                    // the root itself
      {outside, ERROR_ACCESS_DENIED},                 // beside it
      {root / ".." / "outside", ERROR_ACCESS_DENIED}, // climbing out
      {root / "link", ERROR_ACCESS_DENIED},           // a link that leads out
      {fs::path("/"), ERROR_ACCESS_DENIED},
      {fs::path(), ERROR_ACCESS_DENIED},
  };
  for (const Case &c : refused)
    EXPECT_EQ(DeleteFolderConfined(c.folder, root), c.expected) << c.folder;
  EXPECT_TRUE(fs::exists(outside / "keep"));

  // Deletes the whole tree, here a subfolder with a page in it, but leaves the root.
  EXPECT_EQ(DeleteFolderConfined(root / "tempcache", root), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(root / "tempcache"));
  EXPECT_EQ(DeleteFolderConfined(root / "tempcache", root), ERROR_SUCCESS); // already gone
  EXPECT_TRUE(fs::exists(root));
}

TEST(FileOps, TheTemporaryFileOfAWriterKilledMidWriteIsRemovedAndNothingElse) {
  ScopedTempFolder temp;
  const fs::path data = temp.path() / "data";
  const fs::path room = data / "exam" / "room";
  fs::create_directories(room);
  // 32 MiB, so that a write takes long enough to be caught halfway.
  const std::vector<std::byte> page(std::size_t{32} << 20, std::byte{7});
  // A page writer killed while its temporary file is there (a few tries: the kill may land
  // between two writes).
  std::optional<fs::path> left;
  for (int attempt = 0; attempt < 5 && !left; ++attempt) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child loops until it is killed and so never returns into the test runner.
    if (writer == 0) {
      for (;;)
        WriteFileAtomic(room / "1001_1.jpg", page);
    }
    // Temporary names carry the process id of their writer: for process 1234 the mark is
    // ".tmp-1234-".
    const std::string mark = ".tmp-" + std::to_string(writer) + "-";
    auto temporary = [&]() -> std::optional<fs::path> {
      std::error_code error;
      for (const auto &entry : fs::directory_iterator(room, error))
        if (entry.path().filename().string().find(mark) != std::string::npos)
          return entry.path();
      return std::nullopt;
    };
    // Waits at most 2000 times 5 ms, about ten seconds, in each attempt.
    for (int wait = 0; wait < 2000 && !temporary(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // Looked up again because the file seen while waiting may have been renamed before the kill
    // landed. By now waitpid has reaped the child, so the id in the name no longer belongs to it.
    left = temporary();
  }
  ASSERT_TRUE(left) << "no write was caught in the middle";
  // What must stay: a live writer's file, names that only look alike, a link.
  const fs::path live = room / ("1002_1.jpg.tmp-" + std::to_string(::getpid()) + "-3");
  for (const fs::path &kept : {live, room / "notes.tmp-x-1", room / "1003_1.jpg"})
    std::ofstream(kept) << "kept";
  // Named like a leftover of a process that does not exist, so only its being a link can spare it.
  fs::create_symlink(*left, room / "1004_1.jpg.tmp-999999999-1");

  // The clean-up starts at data while the leftover lies two folders down, so it has to descend.
  EXPECT_EQ(RemoveStaleTemporaryFiles(data), 1u);
  EXPECT_FALSE(fs::exists(*left));
  for (const fs::path &kept : {live, room / "notes.tmp-x-1", room / "1003_1.jpg"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  // Tests the link itself: its target has just been removed, so fs::exists, which follows links,
  // would return false.
  EXPECT_TRUE(fs::is_symlink(room / "1004_1.jpg.tmp-999999999-1"));
}
