/*
 * Checks the form of generated identifiers: 36 characters, upper case from MakeGuidText and lower
 * case from MakeUuidText, with a new value at each call.
 */
#include <gtest/gtest.h>

#include <win/guid.h>

#include "idtext.h"

TEST(IdText, GuidTextWithAndWithoutSuffix) {
  std::string text;
  EXPECT_EQ(MakeGuidText(&text, nullptr), 0);
  EXPECT_EQ(text.size(), 36u);
  EXPECT_TRUE(win::IsGuidText(text));
  EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);

  std::string suffixed;
  EXPECT_EQ(MakeGuidText(suffixed, ".jpg"), 0);
  // 36 characters of identifier plus the 4 of ".jpg".
  EXPECT_EQ(suffixed.size(), 40u);
  EXPECT_EQ(suffixed.substr(36), ".jpg");
  EXPECT_NE(suffixed.substr(0, 36), text);
}

TEST(IdText, UuidTextIsLowerCase) {
  const std::string text = MakeUuidText();
  EXPECT_TRUE(win::IsGuidText(text));
  EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_NE(MakeUuidText(), text);
}
