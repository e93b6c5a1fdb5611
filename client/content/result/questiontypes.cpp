/*
 * Walks the question list once and builds a map keyed by the question number as text.
 */
#include <content/result/questiontypes.h>

std::map<std::string, int> QuestionTypesOf(const Json::Value &questions) {
  std::map<std::string, int> types;
  for (const Json::Value &question : questions) {
    const Json::Value &number = question["questionNum"];
    if (!number.isString() && !number.isIntegral())
      continue;
    // The number 7 and the text "7" give the same key, and a later entry with that key overwrites
    // the earlier one.
    const std::string key =
        number.isString() ? number.asString() : std::to_string(number.asInt64());
    const Json::Value &type = question["selectType"];
    const Json::Value &answer = question["rightAnswer"];
    const bool typed = type.isIntegral() &&
                       ((answer.isString() && !answer.asString().empty()) || type.asInt() == 3);
    types[key] = typed ? type.asInt() : 0;
  }
  return types;
}
