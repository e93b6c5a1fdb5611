// One instance per user: the lock's folder is private to the user, and nothing another local
// account plants in the shared temporary folder keeps the program from starting.
#include <gtest/gtest.h>

#include <win/instance_lock.h>

#include "services_temp_folder.h"

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Must differ from the user running the tests, or the folder given to it would count as our own.
constexpr uid_t kOtherUser = 65534;

struct Planted {
  const char *what;
  void (*plant)(const fs::path &at, const fs::path &elsewhere);
};

// lstat looks at a link itself, so a link to a private folder fails S_ISDIR. The mask 077 covers
// all group and other bits: mode 0700 gives 0 and passes, 0777 gives 077 and fails.
bool IsPrivateFolderOfOurs(const fs::path &folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

TEST(InstanceLock, WithoutARuntimeFolderTheLockIsInAPrivateFolderNobodyElseCanTake) {
  const Planted cases[] = {
      {"nothing", [](const fs::path &, const fs::path &) {}},
      {"a folder of another user",
       [](const fs::path &at, const fs::path &) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::all);
         // Giving a folder away needs root. A failed ASSERT here leaves only this lambda, and the
         // test itself goes on.
         ASSERT_EQ(::chown(at.c_str(), kOtherUser, kOtherUser), 0) << "the tests run as root";
       }},
      {"a link to a folder of ours",
       [](const fs::path &at, const fs::path &elsewhere) {
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, at);
       }},
      {"a file", [](const fs::path &at, const fs::path &) { std::ofstream(at) << "x"; }},
      {"a folder of ours open to all",
       [](const fs::path &at, const fs::path &) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::all);
       }},
  };
  for (const Planted &c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the variables that point into them, so the environment is restored before
    // the folders are removed.
    ScopedTempFolder temp, home;
    ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", "");
    ScopedEnvironment tmp("TMPDIR", temp.path().string());
    ScopedEnvironment state("XDG_STATE_HOME", (home.path() / "state").string());
    // The plant takes this name first; run as root it is prog-0.
    const fs::path shared = temp.path() / ("prog-" + std::to_string(::geteuid()));
    c.plant(shared, temp.path() / "elsewhere");

    const fs::path folder = win::RuntimeFolder("prog");
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(IsPrivateFolderOfOurs(folder)) << folder;
    {
      // Both locks must be alive together, and the second RuntimeFolder call must settle on the
      // same folder as the first, or each would get a lock of its own.
      const win::InstanceLock first(folder, "prog");
      EXPECT_TRUE(first.IsHeld());
      const win::InstanceLock second(win::RuntimeFolder("prog"), "prog");
      EXPECT_FALSE(second.IsHeld()) << "one instance still";
    }
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere" / "prog.lock")) << "no lock through a link";
  }
}
