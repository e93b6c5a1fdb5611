// The objective questions of a template against each other and against the platform.
#include <content/template/templatequestions.h>

#include <json/value.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// The options are empty arrays, because the checks under test depend on how many there are and not
// on their boxes.
Json::Value Question(unsigned index, int options) {
  Json::Value question(Json::objectValue);
  question["index"] = index;
  question["options"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < options; ++i)
    question["options"].append(Json::Value(Json::arrayValue));
  return question;
}

// A page with the questions first..last of four options each.
Json::Value Page(std::vector<unsigned> numbers, int options = 4) {
  Json::Value page(Json::objectValue);
  // An empty list leaves the page without a "choice" member, not with an empty array.
  for (unsigned n : numbers)
    page["choice"].append(Question(n, options));
  return page;
}

// Both ends are included, and a first number above the last gives an empty list.
std::vector<unsigned> Range(unsigned first, unsigned last) {
  std::vector<unsigned> numbers;
  for (unsigned n = first; n <= last; ++n)
    numbers.push_back(n);
  return numbers;
}

Json::Value Platform(unsigned first, unsigned last, int options) {
  Json::Value list(Json::arrayValue);
  for (unsigned n = first; n <= last; ++n) {
    Json::Value row(Json::objectValue);
    // The number carries a text suffix, so a map keyed by number can be built only by parsing the
    // leading digits.
    row["questionNum"] = std::to_string(n) + "题";
    row["optionNum"] = options;
    list.append(row);
  }
  return list;
}

TEST(PlatformQuestions, NumbersAreTheirLeadingDigitsAndNullOptionsCountZero) {
  Json::Value list = Platform(7, 7, 4);
  Json::Value row(Json::objectValue);
  row["questionNum"] = "12";
  // An explicit null, as opposed to a missing member: the question must stay in the map with 0
  // options and not be dropped.
  row["optionNum"] = Json::Value();
  list.append(row);
  EXPECT_EQ(PlatformQuestionMap(list), (std::map<unsigned, int>{{7, 4}, {12, 0}}));
}

TEST(TemplateQuestions, VolumesAreCheckedAndComparedWithThePlatform) {
  struct Case {
    const char *name;
    std::vector<Json::Value> pages;
    Json::Value platform;
    // 0 means nothing had to be asked, 1 that a question was asked and declined, and -1 that the
    // template is refused with a message and no question.
    int result; // every question declined
    const char *message;
    std::vector<std::string> questions;
  };
  // Against platform questions 1 to 10 with four options this page differs in three ways at once:
  // 3 has five options, 10 is missing and 11 is extra.
  Json::Value fiveOptions = Page(Range(1, 9));
  fiveOptions["choice"][2u] = Question(3, 5);
  fiveOptions["choice"].append(Question(11, 4));
  // Holds two faults, question 4 without options and question 2 twice, to show which one is
  // reported.
  Json::Value noOptions = Page({1, 2});
  noOptions["choice"].append(Question(4, 0));
  noOptions["choice"].append(Question(2, 4));
  const Json::Value none(Json::objectValue);
  // Pages stand in the order A front, A back, B front, B back. Two pages are a single volume, and
  // the texts then name no volume; with four pages they begin with A卷 or B卷.
  const Case cases[] = {
      {"matching", {Page(Range(1, 10)), none}, Platform(1, 10, 4), 0, "", {}},
      {"no platform questions", {Page({5}), none}, Json::Value(Json::arrayValue), 0, "", {}},
      {"no choice questions",
       {none, none},
       Platform(1, 10, 4),
       1,
       "",
       {"未设置客观题，请确认是否保存。"}},
      {"numbers and option counts differ",
       {fiveOptions, none},
       Platform(1, 10, 4),
       1,
       "",
       {"客观题题号或选项个数与Web端框选题组步骤中的客观题结构不一致，是否保存？\n"
        "选项个数不一致题号：3\n遗漏题号：10\n多余题号：11\n"}},
      {"fewer questions than the platform's: the back's blocks were not drawn",
       {Page(Range(1, 65)), none},
       Platform(1, 80, 4),
       1,
       "",
       {"客观题题号或选项个数与Web端框选题组步骤中的客观题结构不一致，是否保存？\n"
        "遗漏题号：66,67,68,69,70,71,72,73,74,75,76,77,78,79,80\n"}},
      {"A back repeats a number of the A front",
       {Page(Range(1, 5)), Page({5}), Page(Range(1, 5)), none},
       Platform(1, 5, 4),
       -1,
       "A卷客观题题号重复，请核对后再保存。\n重复题号： 5",
       {}},
      {"B may reuse A's numbers; B empty is asked",
       {Page(Range(1, 5)), none, none, none},
       Platform(1, 5, 4),
       1,
       "",
       {"B卷未设置客观题，请确认是否保存。"}},
      {"B against the platform",
       {Page(Range(1, 5)), none, Page(Range(1, 4)), none},
       Platform(1, 5, 4),
       1,
       "",
       {"B卷客观题题号或选项个数与Web端框选题组步骤中的客观题结构不一致，是否保存？\n"
        "遗漏题号：5\n"}},
      {"no options wins over duplicates",
       {noOptions, none},
       Platform(1, 5, 4),
       -1,
       "客观题存在无选项题号，请核对后再保存。\n无选项题号： 4",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value pages(Json::arrayValue);
    for (const Json::Value &page : c.pages)
      pages.append(page);
    std::vector<std::string> asked;
    std::vector<unsigned> marked;
    std::string message;
    const int result = CheckTemplateQuestions(
        pages, PlatformQuestionMap(c.platform),
        [&asked](const std::string &question) {
          // Records the question and declines it, so a case that expects one question also shows
          // that the check did not go on to ask another.
          asked.push_back(question);
          return false;
        },
        message, [&marked](const std::vector<unsigned> &numbers) { marked = numbers; });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(asked, c.questions);
    // Only the refusal for duplicates marks numbers, here the single 5. The refusal for missing
    // options is also negative but must leave the list empty, so the message text tells the two
    // apart.
    EXPECT_EQ(marked.size(),
              c.result < 0 && std::string(c.message).find("重复") != std::string::npos ? 1u : 0u);
  }
}

} // namespace
