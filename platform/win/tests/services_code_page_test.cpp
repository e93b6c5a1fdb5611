/*
 * Checks text conversion between UTF-8, GBK, UTF-16 and wide strings. A parameterised suite sends
 * each text to GBK and back and compares the byte count with the converted length. The plain tests
 * cover the edges: the ANSI and OEM code pages acting as UTF-8, result lengths, undecodable bytes
 * and characters the target lacks.
 */
#include <gtest/gtest.h>

#include <win/code_page.h>

using namespace win;

namespace {

struct GbkCase {
  const char *name; // the case's name in the test list
  const char *utf8;
  std::string gbk;
  std::size_t gbkBytes;
};

// Found by gtest through argument-dependent lookup, so it must stay in the namespace of GbkCase.
void PrintTo(const GbkCase &c, std::ostream *out) { *out << c.name; }

class GbkConversion : public ::testing::TestWithParam<GbkCase> {};

TEST_P(GbkConversion, RoundTripsAndCountsBytes) {
  const GbkCase &c = GetParam();
  EXPECT_EQ(ConvertCodePage(c.utf8, CP_UTF8, kCodePageGbk), c.gbk);
  EXPECT_EQ(ConvertCodePage(c.gbk, kCodePageGbk, CP_UTF8), c.utf8);
  EXPECT_EQ(GbkByteLength(c.utf8), c.gbkBytes);
}

// The last GBK literal is split because a hex escape would swallow the digits 12 after it. Its
// length is two characters of 2 bytes plus two digits, so 6.
INSTANTIATE_TEST_SUITE_P(Texts, GbkConversion,
                         ::testing::Values(GbkCase{"Empty", "", "", 0},
                                           GbkCase{"Ascii", "abc", "abc", 3},
                                           GbkCase{"OneHanzi", "中", "\xD6\xD0", 2},
                                           GbkCase{"HanziAndDigits", "考号12",
                                                   "\xBF\xBC\xBA\xC5"
                                                   "12",
                                                   6}),
                         [](const ::testing::TestParamInfo<GbkCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace

TEST(CodePage, AnsiIsUtf8AndWideHoldsCodePoints) {
  EXPECT_EQ(MultiByteToWide("a中😀", CP_ACP), std::wstring(L"a中😀"));
  EXPECT_EQ(WideToMultiByte(L"a中😀", CP_ACP), "a中😀");
  EXPECT_EQ(WideToMultiByte(L"中", CP_OEMCP), "中");
}

TEST(CodePage, ResultsCarryNoTerminatingZero) {
  const std::string gbk = ConvertCodePage("中", CP_UTF8, kCodePageGbk);
  EXPECT_EQ(gbk.size(), 2u);
  EXPECT_EQ(MultiByteToWide("x", CP_UTF8).size(), 1u);
  EXPECT_TRUE(MultiByteToWide("", CP_UTF8).empty());
}

TEST(CodePage, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(MultiByteToWide("a\xFF"
                            "b",
                            CP_UTF8),
            std::wstring(L"a\uFFFDb"));
  // A sequence cut off at the end.
  EXPECT_EQ(MultiByteToWide("a\xE4\xB8", CP_UTF8), std::wstring(L"a\uFFFD\uFFFD"));
  // A lone GBK lead byte gives one replacement character, while the two bytes of the cut UTF-8
  // sequence above give one each.
  EXPECT_EQ(MultiByteToWide("\xD6", kCodePageGbk), std::wstring(L"\uFFFD"));
}

TEST(CodePage, CharactersGbkCannotHoldBecomeQuestionMarks) {
  EXPECT_EQ(ConvertCodePage("a😀b", CP_UTF8, kCodePageGbk), "a?b");
  // Counts the one question mark written in GBK, not the four UTF-8 bytes.
  EXPECT_EQ(GbkByteLength("😀"), 1u);
}

TEST(CodePage, Utf16RoundTripsSurrogatePairs) {
  const std::u16string utf16 = Utf8ToUtf16("a中😀");
  EXPECT_EQ(utf16, std::u16string(u"a中😀"));
  // One unit each for the first two characters and a surrogate pair for the last: 1 + 1 + 2.
  EXPECT_EQ(utf16.size(), 4u);
  EXPECT_EQ(Utf16ToUtf8(utf16), "a中😀");
}
