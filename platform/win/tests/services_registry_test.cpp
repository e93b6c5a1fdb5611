/*
 * Exercises the registry kept in files: user keys that can be written and machine keys that can
 * only be read. The fixture points the configuration variables into a temporary folder, so each
 * test starts with no registry at all. Tests then go through RegistryKey::Open and the value calls
 * and compare the exact error codes, since callers branch on them. One test writes from several
 * threads and then several processes to show that no value is lost.
 */
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services_temp_folder.h"
#include <win/error_codes.h>
#include <win/registry.h>

using namespace win;
namespace fs = std::filesystem;

namespace {

constexpr char kKey[] = "Software\\VARNEL";

// Member order matters: the folder is made before the variables that name it, and is removed only
// after they are restored.
class Registry : public ::testing::Test {
protected:
  ScopedTempFolder temp;
  ScopedEnvironment config{"XDG_CONFIG_HOME", temp.path().string()};
  ScopedEnvironment machineDirs{"XDG_CONFIG_DIRS", (temp.path() / "etc").string()};

  // Creates the key when it is not there yet. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  RegistryKey OpenUserKey() {
    RegistryKey key;
    EXPECT_EQ(RegistryKey::Open(RegistryRoot::CurrentUser, kKey, true, key), ERROR_SUCCESS);
    return key;
  }
};

// Stores the int's bytes as they lie in memory and passes on the error code, where 0 is success.
DWORD WriteInt(const RegistryKey &key, const std::string &name, int value) {
  return key.SetValue(name, REG_BINARY, &value, sizeof(value));
}

// The size tells QueryValue how much room there is, so a stored value longer than an int fails and
// gives the fallback, as a missing one does.
int ReadInt(const RegistryKey &key, const std::string &name, int fallback) {
  int value = fallback;
  DWORD size = sizeof(value);
  return key.QueryValue(name, &value, &size) == ERROR_SUCCESS ? value : fallback;
}

} // namespace

TEST_F(Registry, StoresRawBytesAndReportsTheErrorsCallersTest) {
  RegistryKey key = OpenUserKey();
  EXPECT_EQ(fs::path(CurrentUserRegistryFile()), temp.path() / "varnel" / "registry");

  char buffer[8];
  std::memset(buffer, 'z', sizeof(buffer));
  DWORD size = sizeof(buffer);
  EXPECT_EQ(key.QueryValue("LocalDirt", buffer, &size), ERROR_FILE_NOT_FOUND);

  const char text[] = "D:\\data"; // 8 bytes with its NUL
  ASSERT_EQ(key.SetValue("LocalDirt", REG_BINARY, text, sizeof(text)), ERROR_SUCCESS);

  // Four bytes of room for an eight-byte value: the call fails but still reports 8, so a caller
  // can allocate that much and ask again.
  char small[4] = {'k', 'e', 'e', 'p'};
  size = sizeof(small);
  EXPECT_EQ(key.QueryValue("LocalDirt", small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(text));
  EXPECT_EQ(std::string(small, 4), "keep"); // untouched on failure

  size = sizeof(buffer);
  DWORD type = 0;
  // Value names are matched without regard to case.
  ASSERT_EQ(key.QueryValue("localdirt", buffer, &size, &type), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof(text));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::memcmp(buffer, text, sizeof(text)), 0);

  size = 0;
  // With no buffer, a size of 0 is a question and not a shortage, so this succeeds where the small
  // buffer failed.
  EXPECT_EQ(key.QueryValue("LocalDirt", nullptr, &size), ERROR_SUCCESS); // size only
  EXPECT_EQ(size, sizeof(text));
}

TEST_F(Registry, ZeroLengthValueAndDeletion) {
  RegistryKey key = OpenUserKey();
  // A value of length zero exists, and reading it must not look like reading a missing one.
  ASSERT_EQ(key.SetValue("LoginPass", REG_BINARY, "", 0), ERROR_SUCCESS);
  char buffer[4] = {'a', 'b', 'c', 'd'};
  DWORD size = sizeof(buffer);
  EXPECT_EQ(key.QueryValue("LoginPass", buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);

  EXPECT_EQ(key.DeleteValue("LoginPass"), ERROR_SUCCESS);
  size = sizeof(buffer);
  EXPECT_EQ(key.QueryValue("LoginPass", buffer, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.DeleteValue("LoginPass"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, KeysAreCreatedOnDemandAndFilesAreUserOnly) {
  RegistryKey key;
  // Without the create flag, opening a key does not make it.
  EXPECT_EQ(RegistryKey::Open(RegistryRoot::CurrentUser, kKey, false, key), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.IsOpen());
  // Slashes, a trailing separator and other letter case all lead to the same key: the next call
  // finds it without creating.
  EXPECT_EQ(RegistryKey::Open(RegistryRoot::CurrentUser, "Software/VARNEL/", true, key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegistryKey::Open(RegistryRoot::CurrentUser, "software\\varnel", false, key),
            ERROR_SUCCESS);
  ASSERT_EQ(WriteInt(key, "Thread", 2), ERROR_SUCCESS);
  // The folder must be 0700 and the file 0600; the mask drops bits beyond the nine permission
  // bits.
  EXPECT_EQ(fs::status(temp.path() / "varnel").permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(fs::status(CurrentUserRegistryFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  RegistryKey closed;
  int value = 0;
  DWORD size = sizeof(value);
  EXPECT_EQ(closed.QueryValue("Thread", &value, &size), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, CorruptFileIsKeptAsideAndReplaced) {
  // Nothing has opened the registry yet, so the folder has to be made by hand before the bad file
  // can be written.
  fs::create_directories(temp.path() / "varnel");
  std::ofstream(CurrentUserRegistryFile()) << "not a registry";
  RegistryKey key = OpenUserKey();
  // The unreadable file behaves like an empty registry, so the read gives the fallback.
  EXPECT_EQ(ReadInt(key, "Thread", -1), -1);
  ASSERT_EQ(WriteInt(key, "Thread", 1), ERROR_SUCCESS);
  EXPECT_EQ(ReadInt(key, "Thread", -1), 1);
  fs::path kept = CurrentUserRegistryFile();
  kept += ".corrupt";
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kValuesEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      RegistryKey key = OpenUserKey();
      for (int i = 0; i < kValuesEach; ++i)
        WriteInt(key, "t" + std::to_string(t) + "v" + std::to_string(i), t * 100 + i);
    });
  // The threads must end before the forks: a child has only the forking thread, and a mutex held
  // by another would stay locked in it.
  for (std::thread &thread : threads)
    thread.join();

  constexpr int kProcesses = 3;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RegistryKey key;
      RegistryKey::Open(RegistryRoot::CurrentUser, kKey, true, key);
      // The child reports through its exit status, which can hold the at most 15 failures. _exit
      // skips unwinding, so the fixture's destructor does not delete the folder the parent still
      // uses.
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i)
        failures += WriteInt(key, "p" + std::to_string(p) + "v" + std::to_string(i), i) != 0;
      ::_exit(failures);
    }
    children.push_back(child);
  }
  // All children must have ended before the values are read back.
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // All 60 values from threads and 45 from processes must be there. Thread values tell their
  // writer, as t2v5 holds 205.
  RegistryKey key = OpenUserKey();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValuesEach; ++i)
      EXPECT_EQ(ReadInt(key, "t" + std::to_string(t) + "v" + std::to_string(i), -1), t * 100 + i);
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kValuesEach; ++i)
      EXPECT_EQ(ReadInt(key, "p" + std::to_string(p) + "v" + std::to_string(i), -1), i);
}

TEST_F(Registry, MachineKeysAreReadOnlyText) {
  fs::create_directories(temp.path() / "etc" / "varnel");
  std::ofstream(temp.path() / "etc" / "varnel" / "machine-registry.ini")
      << "[SOFTWARE\\Vendor]\nAppVersion=3.4\n";
  RegistryKey key;
  // The same missing key gives two errors: not found when only opened, access denied when asked to
  // create it.
  EXPECT_EQ(RegistryKey::Open(RegistryRoot::LocalMachine, "SOFTWARE\\Other", false, key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryKey::Open(RegistryRoot::LocalMachine, "SOFTWARE\\Other", true, key),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegistryKey::Open(RegistryRoot::LocalMachine, "software\\vendor", false, key),
            ERROR_SUCCESS);
  char buffer[256] = {};
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  ASSERT_EQ(key.QueryValue("AppVersion", buffer, &size, &type), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u); // "3.4" and its NUL
  EXPECT_STREQ(buffer, "3.4");
  EXPECT_EQ(key.QueryValue("Missing", buffer, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.SetValue("AppVersion", REG_SZ, "9", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.DeleteValue("AppVersion"), ERROR_ACCESS_DENIED);
}
