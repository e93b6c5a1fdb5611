/*
 * Converts a paper's answers between maps keyed by question and comma-ended texts. Reading goes
 * through Entries, which cuts a text at its commas, and then TakeField, which peels the parts off
 * an entry from the left. ResultDataToAnswer first loads the recognised values with their flags
 * and then lays the final values over them, so that order matters. Malformed entries are dropped
 * one by one without failing the whole record.
 */
#include "answertexts.h"

#include <charconv>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "texthelpers.h"

namespace {

// Fields of an entry longer than this are refused (the texts' readers keep 31 characters).
constexpr std::size_t kMaxFieldLength = 31;

// The entries of an answer text: each one counts only when a ',' ends it.
std::vector<std::string_view> Entries(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "1:A&0,2:B" gives only
  // "1:A&0", as no comma ends the rest.
  std::vector<std::string_view> entries;
  for (std::size_t comma = text.find(','); comma != std::string_view::npos;
       comma = text.find(',')) {
    entries.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  return entries;
}

// Splits off the text up to the separator: nothing when the separator is missing, the
// part is empty (unless allowEmpty) or longer than a field may be.
std::optional<std::string_view> TakeField(std::string_view &rest, char separator,
                                          bool allowEmpty = false) {
  const std::size_t at = rest.find(separator);
  if (at == std::string_view::npos)
    return std::nullopt;
  const std::string_view field = rest.substr(0, at);
  if ((field.empty() && !allowEmpty) || field.size() > kMaxFieldLength)
    return std::nullopt;
  // The rest moves past the separator only on success; a refused field leaves it as it was.
  rest.remove_prefix(at + 1);
  return field;
}

bool FitsField(std::string_view field) { return !field.empty() && field.size() <= kMaxFieldLength; }

// Leading decimal digits with an optional sign, as atoi reads them; 0 when there are none.
int LeadingInt(std::string_view text) {
  int value = 0;
  const char *begin = text.data();
  // from_chars accepts a minus sign but no plus, so the plus is stepped over. Without digits, or
  // on overflow, it leaves value at 0; "12x" gives 12.
  if (!text.empty() && text.front() == '+')
    ++begin;
  std::from_chars(begin, text.data() + text.size(), value);
  return value;
}

struct FlaggedEntry {
  std::string group;
  std::string question;
  std::string value;
  int flag = 0;
};

// question ":" value "&" flag, preceded by group "|" when withGroup. The value may be empty.
std::optional<FlaggedEntry> ParseFlaggedEntry(std::string_view entry, bool withGroup) {
  FlaggedEntry parsed;
  if (withGroup) {
    const auto group = TakeField(entry, '|');
    if (!group)
      return std::nullopt;
    parsed.group = *group;
  }
  const auto question = TakeField(entry, ':');
  // A missing question leaves value empty too, so the one test below covers both. From "3|12:AB&1"
  // with a group, the fields are 3, 12 and AB, and what remains of the entry is the flag text "1".
  const auto value = question ? TakeField(entry, '&', true) : std::nullopt;
  if (!value || !FitsField(entry))
    return std::nullopt;
  parsed.question = *question;
  parsed.value = *value;
  parsed.flag = LeadingInt(entry);
  return parsed;
}

} // namespace

int BuildAnswerStrings(std::string &objectiveText, std::string &chosenText,
                       const _RECOG_ANSWER &answers) {
  objectiveText.clear();
  chosenText.clear();
  for (const auto &[question, item] : answers.objectiveAnswers)
    objectiveText += FormatText("%s:%s&%d,", question.c_str(), item.value.c_str(), item.flag);
  for (const auto &[question, item] : answers.chosenAnswers)
    chosenText += FormatText("%s|%s:%s&%d,", item.group.c_str(), question.c_str(),
                             item.value.c_str(), item.flag);
  return 0;
}

int ResultDataToAnswer(_RECOG_ANSWER &answers, const RESULT_DATA &data) {
  answers.examNo = data.examNo;
  answers.volumeType = data.volumeType;
  answers.isAbsent = data.isAbsent;
  answers.isOffender = static_cast<int>(data.isOffender);

  answers.objectiveAnswers.clear();
  answers.recognisedAnswers.clear();
  for (std::string_view entry : Entries(data.originalValue)) {
    const auto parsed = ParseFlaggedEntry(entry, false);
    if (!parsed)
      continue;
    _ANSWER_ITEM item;
    // A blank is "#" in objectiveAnswers but empty in recognisedAnswers, which the final values
    // below never touch.
    item.value = parsed->value.empty() ? "#" : parsed->value;
    item.flag = parsed->flag;
    answers.objectiveAnswers[parsed->question] = item;
    if (item.value == "#")
      item.value.clear();
    answers.recognisedAnswers[parsed->question] = item;
  }

  answers.chosenAnswers.clear();
  for (std::string_view entry : Entries(data.originalChooseValue)) {
    const auto parsed = ParseFlaggedEntry(entry, true);
    if (!parsed)
      continue;
    _ANSWER_ITEM item;
    item.group = parsed->group;
    item.value = parsed->value;
    item.flag = parsed->flag;
    answers.chosenAnswers[parsed->question] = item;
  }

  // The final values carry no flag: an item keeps its own unless the value changed, which
  // marks it as set in the editor.
  constexpr int kEditedFlag = 100;
  for (std::string_view entry : Entries(data.objectiveAnswerStr)) {
    const auto question = TakeField(entry, ':');
    if (!question || !FitsField(entry))
      continue;
    // Final values only update questions that were recognised; an unknown question is not added.
    const auto found = answers.objectiveAnswers.find(std::string(*question));
    if (found == answers.objectiveAnswers.end())
      continue;
    const std::string value = entry.front() == '#' ? std::string() : std::string(entry);
    _ANSWER_ITEM &item = found->second;
    // A recognised blank that stays blank is no change, though "#" and the empty value differ as
    // text. "5:A&0," with the final "5:B," becomes B with flag 100, while "6:&2," with "6:#,"
    // keeps flag 2.
    if (item.value != value && !(item.value == "#" && value.empty()))
      item.flag = kEditedFlag;
    item.value = value;
  }

  std::set<std::string, std::less<>> chosen;
  for (const std::string &token : SplitString(data.chooseQuestionNo, ','))
    if (!token.empty())
      chosen.insert(token);
  // Without any chosen number the recognised values stand. With "21,", question 21 becomes "1" and
  // 22 becomes "0", and each keeps its flag if it already had that value.
  if (!chosen.empty()) {
    for (auto &[question, item] : answers.chosenAnswers) {
      const std::string value = chosen.contains(question) ? "1" : "0";
      if (item.value != value)
        item.flag = kEditedFlag;
      item.value = value;
    }
  }
  return 0;
}

void AnswerToResultData(RESULT_DATA &data, const _RECOG_ANSWER &answers) {
  data.examNo = answers.examNo;
  // A paper without a volume type is recorded as "A".
  data.volumeType = answers.volumeType.empty() ? "A" : answers.volumeType;
  data.isAbsent = answers.isAbsent == 1 ? 1 : 0;
  data.isOffender = answers.isOffender == 1 ? 1 : 0;
  data.objectiveAnswerStr.clear();
  // Flags are not written here: B for question 5 and a blank for 6 give "5:B,6:#,".
  for (const auto &[question, item] : answers.objectiveAnswers)
    data.objectiveAnswerStr += question + ":" + (item.value.empty() ? "#" : item.value) + ",";
  data.chooseQuestionNo.clear();
  // A chosen item counts when its value starts with a number above 0, so "1" is listed while "0"
  // and an empty value are not.
  for (const auto &[question, item] : answers.chosenAnswers)
    if (LeadingInt(item.value) > 0)
      data.chooseQuestionNo += question + ",";
  data.status = answers.statusFlag != 0 ? 1 : 0;
  data.scanPlace = answers.scanPlace;
  data.isAdd = static_cast<std::uint32_t>(answers.notFound);
}
