/*
 * Checks how arbitrary text becomes names and paths on disk. A single component is always turned
 * into some usable name, while a relative path can be refused as a whole. A keyed component gives
 * up part of its name, never its key, when it is too long.
 */
#include <gtest/gtest.h>

#include <win/path_sanitiser.h>

using namespace win;

TEST(PathSanitiser, ComponentTable) {
  struct Case {
    // A std::string can hold the row with an embedded NUL; its explicit length of 8 keeps the
    // constructor from stopping there.
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"2023期中考试", "2023期中考试"},
      {"数学(3)", "数学(3)"},
      {"../../etc", ".._.._etc"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {"   ", "_"},
      {"a/b\\c", "a_b_c"},
      {"x<>:\"|?*y", "x_______y"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"tab\there", "tab_here"},
      {"  name.  ", "name"},
      {"bad\xFFutf8", "bad_utf8"},
      {".hidden", ".hidden"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SanitisePathComponent(c.in), c.out) << c.in;
}

TEST(PathSanitiser, LongComponentIsCutOnACharacterBoundary) {
  std::string longName;
  for (int i = 0; i < 100; ++i)
    longName += "考";
  const std::string out = SanitisePathComponent(longName);
  EXPECT_LE(out.size(), kMaxComponentBytes);
  // The character takes three bytes in UTF-8, so the input is 300 bytes and a remainder would mean
  // a cut inside a character.
  EXPECT_EQ(out.size() % 3, 0u);
  EXPECT_EQ(out.substr(0, 3), "考");
}

TEST(PathSanitiser, AKeyedComponentKeepsItsKeyWholeAndCutsTheName) {
  std::string longName;
  for (int i = 0; i < 100; ++i)
    longName += "考";
  const std::string out = SanitiseKeyedComponent(longName + "\xFF", "e-12345");
  EXPECT_LE(out.size(), kMaxComponentBytes);
  // Seven bytes of key and two brackets make 9.
  EXPECT_EQ(out.substr(out.size() - 9), "[e-12345]");
  EXPECT_EQ(out.substr(0, out.size() - 9).size() % 3, 0u) << "cut on a character boundary";
  // Both names are cut, so only the key can keep them apart.
  EXPECT_NE(SanitiseKeyedComponent(longName, "e-1"), SanitiseKeyedComponent(longName, "e-2"));
  // Short ones are the name and key sanitised as one, as before.
  EXPECT_EQ(SanitiseKeyedComponent("a/b. ", "c1"), SanitisePathComponent("a/b. [c1]"));
  EXPECT_EQ(SanitiseKeyedComponent("  ", "x/y"), "[x_y]");
}

TEST(PathSanitiser, RelativePaths) {
  EXPECT_EQ(SanitiseRelativePath("web/index.html"), std::filesystem::path("web/index.html"));
  EXPECT_EQ(SanitiseRelativePath("/abs\\win/./x"), std::filesystem::path("abs/win/x"));
  EXPECT_EQ(SanitiseRelativePath("C:/x"), std::filesystem::path("C_/x"));
  // A parent step is refused, not resolved or replaced with underscores.
  EXPECT_FALSE(SanitiseRelativePath("a/../../b"));
  EXPECT_FALSE(SanitiseRelativePath("..\\b"));
  EXPECT_FALSE(SanitiseRelativePath("//"));
}
