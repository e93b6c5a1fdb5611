#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "pinyin.h"
#include "pinyinsyllables.h"
#include "pinyintables.h"

using Forms = std::vector<std::string>;

namespace {

std::uint64_t ListOf(wchar_t c) {
  const auto code = static_cast<char32_t>(c);
  const std::uint64_t entry =
      code >= kPinyinUnifiedFirst
          ? PinyinCharTable[kPinyinPrivateUseCount + (code - kPinyinUnifiedFirst)]
          : PinyinCharTable[code - kPinyinPrivateUseFirst];
  return entry == 0 ? 0 : PinyinReadingTable[entry - 1];
}

} // namespace

TEST(PinyinTables, SyllablesAreThe403InAlphabeticalOrder) {
  EXPECT_TRUE(std::is_sorted(PinyinSyllableTable.begin(), PinyinSyllableTable.end()));
  EXPECT_EQ(std::adjacent_find(PinyinSyllableTable.begin(), PinyinSyllableTable.end()),
            PinyinSyllableTable.end());
  EXPECT_EQ(PinyinSyllableTable[175 - 1], "LING");
  EXPECT_EQ(PinyinSyllableTable[344 - 1], "XING");
}

TEST(PinyinTables, EveryListHoldsOneToFourDistinctReadingsInDescendingOrder) {
  for (std::size_t i = 0; i < PinyinReadingCount; ++i) {
    std::vector<unsigned> numbers;
    for (std::uint64_t list = PinyinReadingTable[i]; list != 0; list >>= 9)
      numbers.push_back(static_cast<unsigned>(list & 0x1FF));
    ASSERT_GE(numbers.size(), 1u) << i;
    ASSERT_LE(numbers.size(), 4u) << i;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      ASSERT_GE(numbers[k], 1u) << i;
      ASSERT_LE(numbers[k], 403u) << i;
      if (k > 0) {
        ASSERT_LT(numbers[k], numbers[k - 1]) << i; // also rules out repeats
      }
    }
  }
  for (std::uint64_t entry : PinyinCharTable)
    ASSERT_LE(entry, PinyinReadingCount);
  EXPECT_EQ(std::count_if(std::begin(PinyinCharTable),
                          std::begin(PinyinCharTable) + kPinyinPrivateUseCount,
                          [](std::uint64_t entry) { return entry != 0; }),
            52);
  EXPECT_EQ(ListOf(L'\u884C'), 344u + 117u * 512u + 112u * 512u * 512u); // 行
}

TEST(PinyinOfChar, SamplesGiveTheirReadingsInListOrder) {
  const struct {
    wchar_t character;
    Forms readings;
  } samples[] = {
      {L'\u4E00', {"YI"}},                   // 一
      {L'\u884C', {"XING", "HENG", "HANG"}}, // 行
      {L'\u91CD', {"ZHONG", "CHONG"}},       // 重
      {L'\u548C', {"HUO", "HU", "HE"}},      // 和
      {L'\u3007', {"LING"}},                 // 〇
      {L'\uE81A', {"ZHOU"}},                 // private use, kept by GBK
  };
  for (const auto &sample : samples) {
    EXPECT_TRUE(IsChineseChar(sample.character)) << int(sample.character);
    EXPECT_EQ(PinyinOfChar(sample.character), sample.readings) << int(sample.character);
  }
}

TEST(PinyinOfChar, CharactersWithoutAReadingAreNotChinese) {
  // A letter, an ideograph of the range whose reading is no single syllable, a private-use
  // code point without an ideograph, and a code point outside both ranges.
  for (wchar_t c : {L'A', L'\u5159', L'\uE81C', L'\uE815', L'\u3400'}) {
    EXPECT_FALSE(IsChineseChar(c)) << int(c);
    try {
      PinyinOfChar(c);
      ADD_FAILURE() << "no exception for " << int(c);
    } catch (const std::out_of_range &error) {
      EXPECT_STREQ(error.what(), "Expect a Chinese character.");
    }
  }
}

TEST(TextToPinyin, FormsFollowTheReadingsOfEachPolyphone) {
  const struct {
    const wchar_t *text;
    Forms forms;
  } cases[] = {
      {L"", {""}},
      {L"Class 3-1", {"Class 3-1"}},
      {L"\u4E00\u4E2D", {"YIZHONG"}}, // 一中: one reading each
      {L"\u91CD\u884C",               // 重行
       {"ZHONGXING", "CHONGXING", "ZHONGHENG", "CHONGHENG", "ZHONGHANG", "CHONGHANG"}},
      {L"A\u91CD1", {"AZHONG1", "ACHONG1"}},
      {L"\u5159\u4E00", {"\u5159YI"}}, // no reading: the character itself
      {L"\u3007\u4E2D", {"LINGZHONG"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TextToPinyin(c.text), c.forms);
}

TEST(TextToPinyin, TwoPolyphonesGiveEachCombinationOnce) {
  const Forms forms = TextToPinyin(L"\u91CD\u91CD"); // 重重
  EXPECT_EQ(forms, (Forms{"ZHONGZHONG", "CHONGZHONG", "ZHONGCHONG", "CHONGCHONG"}));
}

TEST(TextToPinyin, ManyPolyphonesStopAtTheLimitWithTheFirstFormFirst) {
  const std::wstring text(13, L'\u91CD'); // 2^13 combinations
  const Forms forms = TextToPinyin(text.c_str());
  ASSERT_EQ(forms.size(), kMaxPinyinForms);
  std::string first;
  for (int i = 0; i < 13; ++i)
    first += "ZHONG";
  EXPECT_EQ(forms.front(), first);
  EXPECT_EQ(std::set<std::string>(forms.begin(), forms.end()).size(), forms.size());
}

TEST(TextToPinyin, ConcurrentCallsDoNotDisturbEachOther) {
  const Forms expectedA = TextToPinyin(L"\u91CD\u884C\u548C");
  const Forms expectedB = TextToPinyin(L"\u4E00\u548C\u884C\u91CD");
  auto convert = [](const wchar_t *text, const Forms &expected, bool &same) {
    same = true;
    for (int i = 0; i < 200; ++i)
      same = same && TextToPinyin(text) == expected;
  };
  bool sameA = false, sameB = false;
  std::thread a(convert, L"\u91CD\u884C\u548C", std::cref(expectedA), std::ref(sameA));
  std::thread b(convert, L"\u4E00\u548C\u884C\u91CD", std::cref(expectedB), std::ref(sameB));
  a.join();
  b.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameB);
}
