/*
 * Checks the conversions between a paper's answers in memory, their text form and the result
 * record that is stored. BuildAnswerStrings writes the recognised texts, AnswerToResultData fills
 * the final fields of a record, and ResultDataToAnswer reads both back into three maps: current,
 * recognised and chosen. The cases cover damaged texts, fields that must stay untouched and a full
 * round trip. Values() turns a map into one line, so a whole map is compared at once.
 */
#include <gtest/gtest.h>

#include "answertexts.h"

namespace {

// Objective answers have no group, hence the default; chosen questions pass theirs.
_ANSWER_ITEM Item(std::string value, int flag, std::string group = "") {
  _ANSWER_ITEM item;
  item.group = std::move(group);
  item.value = std::move(value);
  item.flag = flag;
  return item;
}

// Writes "question=value/flag" with a space after each entry, the last one included. The group is
// left out and needs a check of its own.
std::string Values(const std::map<std::string, _ANSWER_ITEM> &answers) {
  std::string text;
  for (const auto &[question, item] : answers)
    text += question + "=" + item.value + "/" + std::to_string(item.flag) + " ";
  return text;
}

} // namespace

TEST(AnswerTexts, BuildsBothTextsInKeyOrder) {
  _RECOG_ANSWER answers;
  answers.objectiveAnswers = {{"2", Item("B", 0)}, {"10", Item("", 100)}, {"1", Item("AC", 50)}};
  answers.chosenAnswers = {{"23", Item("0", 0, "g1")}, {"22", Item("1", 100, "g1")}};
  // The old contents must be replaced and not added to.
  std::string objective = "stale", chosen = "stale";
  EXPECT_EQ(BuildAnswerStrings(objective, chosen, answers), 0);
  // Keys sort as text, so "10" stands between "1" and "2". Each entry ends with a comma, the last
  // one too.
  EXPECT_EQ(objective, "1:AC&50,10:&100,2:B&0,");
  EXPECT_EQ(chosen, "g1|22:1&100,g1|23:0&0,");
}

TEST(AnswerTexts, ReadsResultTexts) {
  struct Case {
    const char *name;
    RESULT_DATA data;
    std::string objective;  // current map
    std::string recognised; // recognised map
    std::string chosen;
  };
  auto data = [](std::string original, std::string final, std::string originalChoose,
                 std::string chooseNo) {
    RESULT_DATA d;
    d.originalValue = std::move(original);
    d.objectiveAnswerStr = std::move(final);
    d.originalChooseValue = std::move(originalChoose);
    d.chooseQuestionNo = std::move(chooseNo);
    return d;
  };
  // In the case with final values, 1 stays "A" and keeps 50, 2 is "#" and stays empty with 50, 3
  // goes from "C" to "D" and gets 100, and 9 is ignored because it was never recognised. The
  // recognised map still has "C" for 3.
  const Case cases[] = {
      {"entry without a closing comma is dropped; an empty value is # until edited",
       data("1:A&0,2:&50,3:B&0", "", "", ""), "1=A/0 2=#/50 ", "1=A/0 2=/50 ", ""},
      {"a lone chosen question without a comma still counts",
       data("", "", "7|21:1&100,7|22:0&50,", "22"), "", "", "21=0/100 22=1/100 "},
      {"no chosen list keeps the marks as recognised", data("", "", "7|21:1&100,7|22:0&50,", ""),
       "", "", "21=1/100 22=0/50 "},
      {"final values replace known questions only; # and unchanged keep their flag",
       data("1:A&50,2:&50,3:C&50,", "1:A,2:#,3:D,9:A,", "", ""), "1=A/50 2=/50 3=D/100 ",
       "1=A/50 2=/50 3=C/50 ", ""},
      {"malformed entries are skipped, the rest read",
       data(":A&0,4A&0,5:B,6:C&2x,", "", "nogroup:1&0,g|:1&0,g|8:1&100,", ""), "6=C/2 ", "6=C/2 ",
       "8=1/100 "},
      {"a field longer than the readers keep is refused",
       data(std::string(32, '1') + ":A&0,2:B&0,", "", "", ""), "2=B/0 ", "2=B/0 ", ""},
  };
  for (const Case &c : cases) {
    _RECOG_ANSWER answers;
    // Entries from an earlier paper must be gone after reading, even when the new texts are empty.
    answers.objectiveAnswers["stale"] = {};
    answers.chosenAnswers["stale"] = {};
    // Damaged entries are skipped and do not change the return value.
    EXPECT_EQ(ResultDataToAnswer(answers, c.data), 0);
    EXPECT_EQ(Values(answers.objectiveAnswers), c.objective) << c.name;
    EXPECT_EQ(Values(answers.recognisedAnswers), c.recognised) << c.name;
    EXPECT_EQ(Values(answers.chosenAnswers), c.chosen) << c.name;
  }
}

TEST(AnswerTexts, WritesResultFields) {
  _RECOG_ANSWER answers;
  answers.examNo = "20240001";
  answers.isAbsent = -1;
  answers.isOffender = 1;
  answers.statusFlag = 7;
  answers.notFound = 1;
  answers.scanPlace = "here";
  answers.objectiveAnswers = {{"5", Item("", 0)}, {"6", Item("AB", 50)}};
  answers.chosenAnswers = {
      {"21", Item("1", 100, "g")}, {"22", Item("0", 0, "g")}, {"23", Item("x", 0, "g")}};
  RESULT_DATA data;
  data.originalValue = "kept";
  data.name = "kept";
  AnswerToResultData(data, answers);
  // No volume type was set above, and the record then gets "A".
  EXPECT_EQ(data.volumeType, "A");
  EXPECT_EQ(data.objectiveAnswerStr, "5:#,6:AB,");
  // Only a value of exactly "1" counts as chosen, so neither "0" nor "x" is listed.
  EXPECT_EQ(data.chooseQuestionNo, "21,");
  // The unknown state -1 is stored as 0.
  EXPECT_EQ(data.isAbsent, 0);
  EXPECT_EQ(data.isOffender, 1u);
  EXPECT_EQ(data.status, 1);
  EXPECT_EQ(data.isAdd, 1u);
  EXPECT_EQ(data.scanPlace, "here");
  EXPECT_EQ(data.examNo, "20240001");
  EXPECT_EQ(data.originalValue, "kept");
  EXPECT_EQ(data.name, "kept");
}

// A paper's answers survive the way to a result record (texts kept as the original values)
// and back, as the editors read a saved paper.
TEST(AnswerTexts, RoundTripThroughTheResultRecord) {
  _RECOG_ANSWER answers;
  answers.examNo = "0815";
  answers.volumeType = "B";
  answers.isAbsent = 0;
  answers.isOffender = 0;
  answers.objectiveAnswers = {{"1", Item("A", 100)}, {"2", Item("", 0)}, {"10", Item("CD", 50)}};
  answers.chosenAnswers = {{"22", Item("1", 100, "3")}, {"23", Item("0", 50, "3")}};
  RESULT_DATA data;
  // AnswerToResultData leaves the original texts alone, so they have to be filled here or nothing
  // could be read back.
  BuildAnswerStrings(data.originalValue, data.originalChooseValue, answers);
  AnswerToResultData(data, answers);

  _RECOG_ANSWER back;
  ResultDataToAnswer(back, data);
  EXPECT_EQ(back.examNo, "0815");
  EXPECT_EQ(back.volumeType, "B");
  // Question 2 is stored as "#" in the final text and has to come back empty.
  EXPECT_EQ(Values(back.objectiveAnswers), Values(answers.objectiveAnswers));
  EXPECT_EQ(Values(back.recognisedAnswers), Values(answers.objectiveAnswers));
  EXPECT_EQ(Values(back.chosenAnswers), Values(answers.chosenAnswers));
  EXPECT_EQ(back.chosenAnswers.at("22").group, "3");

  // A second pass must give the same texts, so opening and saving a paper again changes nothing.
  RESULT_DATA again;
  BuildAnswerStrings(again.originalValue, again.originalChooseValue, back);
  AnswerToResultData(again, back);
  EXPECT_EQ(again.originalValue, data.originalValue);
  EXPECT_EQ(again.originalChooseValue, data.originalChooseValue);
  EXPECT_EQ(again.objectiveAnswerStr, data.objectiveAnswerStr);
  EXPECT_EQ(again.chooseQuestionNo, data.chooseQuestionNo);
}
