/*
 * Checks that an error mask yields the index of its lowest set bit and that bit's text, through
 * both the pointer and the reference form of the call.
 */
#include <string>

#include <gtest/gtest.h>

#include "errorkind.h"

TEST(ErrorKind, LowestSetBitGivesKindAndText) {
  struct Case {
    RecogErrorMask mask;
    int kind;
    const char *text; // null: no text
  };
  // Mask 0 and bit 0 both give kind 0, so only the null text tells an empty mask from a set bit 0.
  const Case cases[] = {
      {0, 0, nullptr},
      {1u << 0, 0, "结果正确"},
      {(1u << 4) | (1u << 9), 4, "考号不存在"},
      {1u << 19, 19, "正反面特征文字不一致"},
      {1u << 20, 20, ""},
      {(1u << 22) | (1u << 23), 22, "模板异常"},
      {1u << 23, 23, ""},        // beyond the table: empty text, no read past it
      {0xFF000000u, 0, nullptr}, // only bits above the 24 kinds
      {0x80000000u | (1u << 2), 2, "AB卷识别异常"},
  };
  for (const Case &c : cases) {
    // Preset to non-null, so the null expectation holds only if the call overwrites it.
    const char *text = "unchanged";
    EXPECT_EQ(ErrorKindText(&text, c.mask), c.kind) << std::hex << c.mask;
    if (c.text == nullptr)
      EXPECT_EQ(text, nullptr) << std::hex << c.mask;
    else
      EXPECT_STREQ(text, c.text) << std::hex << c.mask;
  }
}

TEST(ErrorKind, ReferenceFormAgrees) {
  const char *text = nullptr;
  EXPECT_EQ(ErrorKindText(text, 1u << 17), 17);
  EXPECT_STREQ(text, "折角异常");
}
