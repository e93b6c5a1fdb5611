/*
 * Checks the page key, which holds the volume in its upper 16 bits and the page in the lower, and
 * its mapping to an index.
 */
#include <gtest/gtest.h>

#include "pagekey.h"

TEST(PageKey, MakeFromVolumeAndPage) {
  struct Case {
    std::string volume;
    int page;
    int key;
  };
  // Only the first letter of the volume counts, in upper case: "Bvolume" page 2 gives 0x20002.
  const Case cases[] = {
      {"A", 1, 0x10001},         {"A", 2, 0x10002},         {"B", 1, 0x20001},
      {"B", 2, 0x20002},         {"Bvolume", 2, 0x20002},   {"A", 3, kInvalidPageKey},
      {"A", 0, kInvalidPageKey}, {"C", 1, kInvalidPageKey}, {"a", 1, kInvalidPageKey},
      {"b", 2, kInvalidPageKey}, {"", 1, kInvalidPageKey},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MakePageKey(c.volume, c.page), c.key) << c.volume << " " << c.page;
}

TEST(PageKey, IndexOfKey) {
  // The four valid keys run A1, A2, B1, B2.
  const std::pair<int, int> cases[] = {{0x10001, 0},  {0x10002, 1}, {0x20001, 2}, {0x20002, 3},
                                       {0x10003, -1}, {0, -1},      {-13, -1},    {0x30001, -1}};
  for (const auto &[key, index] : cases)
    EXPECT_EQ(PageKeyToIndex(key), index) << std::hex << key;
}
