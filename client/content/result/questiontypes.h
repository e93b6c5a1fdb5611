// The objective questions' answer types of a course, as the single-answer check reads them.
#pragma once

#include <json/value.h>

#include <map>
#include <string>

// Question number -> type from the platform's objective-question list: the "selectType" of a
// question with a right answer (or of type 3), else 0.
std::map<std::string, int> QuestionTypesOf(const Json::Value &questions);
