#include <gtest/gtest.h>

#include "services_temp_folder.h"
#include <win/system_info.h>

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

  ScopedTempFolder temp;
  const auto free = FreeDiskBytes(temp.path() / "not" / "yet" / "made");
  ASSERT_TRUE(free);
  EXPECT_EQ(free, FreeDiskBytes(temp.path()));
}
