/*
 * Checks that fresh ids are written as 36-character hyphenated text, upper case from GuidToText
 * and lower case from NewUuidText, and that IsGuidText takes either case but no other shape.
 */
#include <set>

#include <gtest/gtest.h>

#include <win/guid.h>

using namespace win;

TEST(Guid, TextForms) {
  GUID guid;
  ASSERT_EQ(CoCreateGuid(&guid), S_OK);
  const std::string upper = GuidToText(guid);
  EXPECT_EQ(upper.size(), 36u);
  EXPECT_TRUE(IsGuidText(upper));
  EXPECT_EQ(upper.find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(ParseGuidText(upper), guid);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);

  const std::string lower = NewUuidText();
  EXPECT_TRUE(IsGuidText(lower));
  EXPECT_EQ(lower.find_first_of("ABCDEF"), std::string::npos);
  // Eight digits, a hyphen, four digits and a hyphen fill indexes 0 to 13, so index 14 is the
  // first digit of the third group.
  EXPECT_EQ(lower[14], '4'); // a random (version 4) UUID
}

TEST(Guid, FormatOfKnownValue) {
  const GUID guid{0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GuidToText(guid), "0123ABCD-4567-89EF-0123-456789ABCDEF");
}

TEST(Guid, OnlyTheExactFormIsAGuidText) {
  // The braces make 38 characters and the next text has 35; the last three have the right 36 and
  // fail on their characters alone.
  const char *refused[] = {"",
                           "{0123ABCD-4567-89EF-0123-456789ABCDEF}",
                           "0123ABCD-4567-89EF-0123-456789ABCDE",
                           "0123ABCD-4567-89EF-0123-456789ABCDEG",
                           "0123ABCD+4567-89EF-0123-456789ABCDEF",
                           "../../../../etc/passwd-xxxxxxxxxxxxx"};
  for (const char *text : refused)
    EXPECT_FALSE(IsGuidText(text)) << text;
  EXPECT_TRUE(IsGuidText("0123abcd-4567-89ef-0123-456789abcdef"));
}

TEST(Guid, NewValuesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i)
    seen.insert(NewUuidText());
  EXPECT_EQ(seen.size(), 100u);
}
