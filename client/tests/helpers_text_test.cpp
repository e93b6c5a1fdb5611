/*
 * Pins down the edge cases of the text helpers: character set conversion, formatting, splitting,
 * timestamps and JSON reading. Most tests walk a table of inputs and expected results, so a new
 * edge case is a new row. Time is injected as a clock function, which makes the timestamp texts
 * repeatable. The JSON tests check that bad input yields an empty optional, neither an exception
 * nor a wrapped number.
 */
#include <gtest/gtest.h>

#include "jsontext.h"
#include "textconvert.h"
#include "texthelpers.h"
#include "timestamp.h"

TEST(TextConvert, AnsiIsUtf8AndNothingTrails) {
  EXPECT_EQ(Utf8ToAnsi("中"), "中");
  // Size 1 shows that no terminating NUL is counted into the string.
  EXPECT_EQ(Utf8ToAnsi("a").size(), 1u);
  EXPECT_EQ(Utf8ToAnsi(""), "");
  EXPECT_EQ(AnsiToUtf8("考号 12"), "考号 12");
  EXPECT_EQ(AnsiToWide("中a"), std::wstring(L"中a"));
  EXPECT_EQ(AnsiToWide(std::string("b")), std::wstring(L"b"));
  EXPECT_EQ(AnsiToWide(static_cast<const char *>(nullptr)), std::wstring());
  EXPECT_EQ(WideToOem(L"zhong中"), "zhong中");
  EXPECT_EQ(WcsToMbs(L"名"), "名");
  EXPECT_EQ(MbsToWcs("名"), std::wstring(L"名"));
}

TEST(TextHelpers, FormatText) {
  EXPECT_EQ(FormatText("%s/%04d%02d%02d/%s%s", "logs", 2024, 3, 9, "name", ".zip"),
            "logs/20240309/name.zip");
  EXPECT_EQ(FormatText("%s（正常/缺考/违纪人数：%s/%s/%s）", "总计", "1", "2", "3"),
            "总计（正常/缺考/违纪人数：1/2/3）");
  EXPECT_EQ(FormatText("%s", ""), "");
  const std::string longText(5000, 'x');
  // 5000 characters plus two brackets: long output is not cut.
  EXPECT_EQ(FormatText("[%s]", longText.c_str()).size(), 5002u);
}

TEST(TextHelpers, SplitString) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  };
  // A separator at the end opens no further field, so "a,,b," gives three fields and "," a single
  // empty one; empty fields elsewhere are kept.
  const Case cases[] = {
      {"", {}},          {"a", {"a"}}, {"a,,b,", {"a", "", "b"}},
      {",a", {"", "a"}}, {",", {""}},  {"a,b,c", {"a", "b", "c"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SplitString(c.text, ','), c.fields) << c.text;
}

TEST(TextHelpers, SplitUrlQuery) {
  using Query = std::map<std::string, std::string>;
  struct Case {
    std::string url;
    Query query;
  };
  // The query starts after the first '?', and each pair is split at its first '='. A later
  // duplicate wins, a name without '=' is dropped, an empty name is kept, and %20 stays undecoded.
  const Case cases[] = {
      {"a?x=1&y&x=2&z=", {{"x", "2"}, {"z", ""}}},
      {"no-query", {}},
      {"page?", {}},
      {"p?k=a=b&&v=%20", {{"k", "a=b"}, {"v", "%20"}}},
      {"p?a=1?b=2", {{"a", "1?b=2"}}},
      {"?=x", {{"", "x"}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SplitUrlQuery(c.url), c.query) << c.url;
}

TEST(TextHelpers, ColonParts) {
  struct Case {
    std::string text;
    int part;
    std::string first;  // GetColonPart
    std::string second; // GetColonPart2
  };
  // The split is at the first colon, so part 2 of "a:b:c" is "b:c"; a colon in first place does
  // not count. The two functions differ only for part 3, where one returns the first part and the
  // other the whole text.
  const Case cases[] = {
      {"a:b", 1, "a", "a"},       {"a:b", 2, "b", "b"},  {"a:b", 3, "a", "a:b"},
      {"a:b", 0, "a:b", "a:b"},   {"ab", 2, "ab", "ab"}, {":b", 1, ":b", ":b"},
      {"a:b:c", 2, "b:c", "b:c"}, {"a:", 2, "", ""},     {"", 1, "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(GetColonPart(c.text, c.part), c.first) << c.text << " " << c.part;
    EXPECT_EQ(GetColonPart2(c.text, c.part), c.second) << c.text << " " << c.part;
  }
}

TEST(Timestamp, ModesFromAnInjectedClock) {
  const LocalClock clock = [] {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    // Months count from 0, so 2 is March and prints as "03".
    time.tm_mon = 2;
    time.tm_mday = 9;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 7;
    return time;
  };
  const std::pair<int, const char *> cases[] = {
      {0, "2024"}, {1, "202403"}, {2, "20240309"}, {3, "090507"}, {4, ""}, {7, ""}, {-1, ""}};
  for (const auto &[mode, text] : cases)
    EXPECT_EQ(NowTimestampText(mode, clock), text) << mode;
  // Uses the real clock, so only the length of yyyymmdd can be checked.
  EXPECT_EQ(NowTimestampText(2).size(), 8u);
}

TEST(JsonText, AnyTextReadsAsAValueOrNothingWithoutThrowing) {
  EXPECT_EQ(ParseJson(R"({"a":[1,2]} // note)")->get("a", 0)[1], 2);
  // Nesting this deep has to be refused by a depth limit; plain recursion could exhaust the stack,
  // which no exception handler would catch.
  const std::string deepArrays = std::string(100000, '[') + std::string(100000, ']');
  std::string deepObjects;
  for (int i = 0; i < 3000; ++i)
    deepObjects += R"({"a":)";
  deepObjects += "1" + std::string(3000, '}');
  for (const std::string &text :
       {deepArrays, deepObjects, std::string("{\"a\":"), std::string("\xff\xfe"), std::string()}) {
    std::optional<Json::Value> value;
    EXPECT_NO_THROW(value = ParseJson(text)) << text.substr(0, 20);
    EXPECT_FALSE(value) << text.substr(0, 20);
  }
}

TEST(JsonText, IntegersAreNarrowedOnlyWhenTheyFit) {
  EXPECT_EQ(JsonIntegerAs<int>(Json::Value(7)), 7);
  EXPECT_EQ(JsonIntegerAs<int>(Json::Value(-7.0)), -7);
  EXPECT_EQ(JsonIntegerAs<int>(Json::Value(2147483647)), 2147483647);
  // One above the largest int. Whole-valued doubles are accepted as long as they fit, so -7.0
  // passes and 1.5 does not.
  EXPECT_FALSE(JsonIntegerAs<int>(Json::Value(2147483648.0)));
  EXPECT_FALSE(JsonIntegerAs<int>(Json::Value(1e10)));
  EXPECT_FALSE(JsonIntegerAs<int>(Json::Value(-1e300)));
  EXPECT_FALSE(JsonIntegerAs<int>(Json::Value(1.5)));
  EXPECT_FALSE(JsonIntegerAs<int>(Json::Value("7")));
  EXPECT_FALSE(JsonIntegerAs<unsigned>(Json::Value(-1)));
  EXPECT_EQ(JsonIntegerAs<unsigned>(Json::Value(4294967295.0)), 4294967295u);
  // 2^32 cut to 32 bits would be 0, so it must be refused and not narrowed.
  EXPECT_FALSE(JsonIntegerAs<unsigned>(Json::Value(Json::UInt64(1) << 32)));
  EXPECT_EQ(JsonIntegerAs<long>(Json::Value(Json::Int64(-1) << 40)), -(1L << 40));
}
