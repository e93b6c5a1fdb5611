// Objective-question checks of a template save.
#include "templatequestions.h"

#include <control/templateformat.h>

#include <cctype>

namespace {

using QuestionMap = std::map<unsigned, int>;

// Reads a question number stored as a number or as text. Text gives its leading digits, so "12a"
// is 12; a negative number, text without a leading digit or any other type gives 0.
unsigned LeadingNumber(const Json::Value &value) {
  if (value.isConvertibleTo(Json::uintValue))
    return value.asUInt();
  if (!value.isString())
    return 0;
  unsigned number = 0;
  for (const char c : value.asString()) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      break;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number;
}

std::string Joined(const std::vector<unsigned> &numbers) {
  std::string text;
  for (const unsigned n : numbers)
    text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// The page's questions into its volume's map: 0, or -1 with the message.
int CollectPage(const Json::Value &choice, QuestionMap &volume, const std::string &volumeName,
                std::string &message,
                const std::function<void(const std::vector<unsigned> &)> &markDuplicates) {
  // The map is shared by both sides of a volume, so a number on the back is also found to repeat
  // one on the front.
  std::string duplicates, noOptions;
  std::vector<unsigned> duplicateNumbers;
  for (const Json::Value &question : choice) {
    const Json::Value *index = JsonMember(question, "index");
    const unsigned n = index ? LeadingNumber(*index) : 0;
    // Has to be tested before the number is stored below. A question without a number counts as 0,
    // so two of them are reported as a repeated 0.
    if (volume.count(n) != 0) {
      duplicates += " " + std::to_string(n);
      duplicateNumbers.push_back(n);
    }
    const Json::Value *options = JsonMember(question, "options");
    const int count = options && options->isArray() ? static_cast<int>(options->size()) : 0;
    volume[n] = count;
    if (count == 0)
      noOptions += " " + std::to_string(n);
  }
  // Questions without options are reported first; in that case the duplicates are neither marked
  // nor mentioned.
  if (!noOptions.empty()) {
    message = volumeName + "客观题存在无选项题号，请核对后再保存。\n无选项题号：" + noOptions;
    return -1;
  }
  if (!duplicates.empty()) {
    if (markDuplicates)
      markDuplicates(duplicateNumbers);
    message = volumeName + "客观题题号重复，请核对后再保存。\n重复题号：" + duplicates;
    return -1;
  }
  return 0;
}

// One volume against the platform: 0 to go on, 1 declined.
int CompareVolume(const QuestionMap &volume, const QuestionMap &platform,
                  const std::string &volumeName, const SaveQuestion &ask) {
  // A volume without questions needs the user's consent even when the platform has none either.
  if (volume.empty())
    return ask && ask(volumeName + "未设置客观题，请确认是否保存。") ? 0 : 1;
  // With nothing known from the platform there is nothing to compare, so the volume passes without
  // a question.
  if (platform.empty())
    return 0;
  // Example: a template with 1, 2 and 4 of 4 options each, against a platform with 1 and 3 of 4
  // options and 2 of 3, gives optionCounts 2, extra 4 and missing 3. All three lists go into one
  // question.
  std::vector<unsigned> optionCounts, missing, extra;
  for (const auto &[n, count] : volume) {
    const auto expected = platform.find(n);
    if (expected == platform.end())
      extra.push_back(n);
    else if (expected->second != count)
      optionCounts.push_back(n);
  }
  for (const auto &[n, count] : platform)
    if (volume.count(n) == 0)
      missing.push_back(n);
  if (optionCounts.empty() && missing.empty() && extra.empty())
    return 0;
  std::string text =
      volumeName + "客观题题号或选项个数与Web端框选题组步骤中的客观题结构不一致，是否保存？\n";
  if (!optionCounts.empty())
    text += "选项个数不一致题号：" + Joined(optionCounts) + "\n";
  if (!missing.empty())
    text += "遗漏题号：" + Joined(missing) + "\n";
  if (!extra.empty())
    text += "多余题号：" + Joined(extra) + "\n";
  // Without a callback the differences count as declined.
  return ask && ask(text) ? 0 : 1;
}

} // namespace

// Input that is not a list gives an empty map, which CompareVolume takes as nothing to compare.
// When a number occurs twice the last entry wins, and an option count given as text is stored as
// 0.
QuestionMap PlatformQuestionMap(const Json::Value &questions) {
  QuestionMap map;
  if (!questions.isArray())
    return map;
  for (const Json::Value &question : questions) {
    const Json::Value *number = JsonMember(question, "questionNum");
    const Json::Value *options = JsonMember(question, "optionNum");
    map[number ? LeadingNumber(*number) : 0] =
        options && options->isConvertibleTo(Json::intValue) ? options->asInt() : 0;
  }
  return map;
}

int CheckTemplateQuestions(
    const Json::Value &pages, const QuestionMap &platform, const SaveQuestion &ask,
    std::string &message,
    const std::function<void(const std::vector<unsigned> &)> &markDuplicates) {
  // Exactly four pages mean two volumes, the first two pages A and the last two B. Otherwise the
  // messages name no volume and only the first map is compared.
  const bool fourPages = pages.isArray() && pages.size() == 4;
  QuestionMap volumeA, volumeB;
  if (pages.isArray())
    for (Json::ArrayIndex i = 0; i < pages.size(); ++i) {
      const Json::Value *choice = JsonMember(pages[i], "choice");
      if (!choice || choice->empty() || !choice->isArray())
        continue;
      const bool isA = i < 2;
      const std::string name = fourPages ? (isA ? "A卷" : "B卷") : "";
      // All pages are collected before either volume is compared, so a repeated number or a
      // question without options is refused before the user is asked anything.
      if (CollectPage(*choice, isA ? volumeA : volumeB, name, message, markDuplicates) != 0)
        return -1;
    }
  // Declining for the first volume ends the check, and the question about B is then not asked.
  if (CompareVolume(volumeA, platform, fourPages ? "A卷" : "", ask) != 0)
    return 1;
  if (fourPages && CompareVolume(volumeB, platform, "B卷", ask) != 0)
    return 1;
  return 0;
}
