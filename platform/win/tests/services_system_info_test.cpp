#include <gtest/gtest.h>

#include "services_temp_folder.h"
#include <win/system_info.h>

#include <chrono>
#include <optional>

using namespace win;

TEST(SystemInfo, ParsesMemInfo) {
  const char text[] = "MemTotal:        8046812 kB\n"
                      "MemFree:          512000 kB\n"
                      "MemAvailable:    1048576 kB\n";
  const auto status = ParseMemInfo(text);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->totalPhysical, 8046812ull * 1024);
  EXPECT_EQ(status->availablePhysical, 1024ull * 1024 * 1024);
  EXPECT_FALSE(ParseMemInfo("MemTotal: 10 kB\n"));
  EXPECT_FALSE(ParseMemInfo("MemTotalX: 10 kB\nMemAvailable: 1 kB\n"));
  EXPECT_FALSE(ParseMemInfo(""));
}

TEST(SystemInfo, ReadsThisMachine) {
  const auto memory = ReadMemoryStatus();
  ASSERT_TRUE(memory);
  EXPECT_GT(memory->totalPhysical, 0u);
  EXPECT_LE(memory->availablePhysical, memory->totalPhysical);

  // A folder not made yet is measured on its nearest existing ancestor. Other programs
  // change the free space at any moment: the reading counts when the ancestor's readings
  // just before and after it agree.
  ScopedTempFolder temp;
  std::optional<std::uint64_t> before, free, after;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  do {
    before = FreeDiskBytes(temp.path());
    free = FreeDiskBytes(temp.path() / "not" / "yet" / "made");
    after = FreeDiskBytes(temp.path());
  } while (before != after && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(free);
  ASSERT_EQ(before, after) << "the free space never held still";
  EXPECT_EQ(free, before);
  EXPECT_EQ(FreeDiskBytes("/proc/not/made"), 0u) << "a file system without space";
}
