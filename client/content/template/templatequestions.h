// The objective questions of a template to be saved, checked within each volume (numbers
// used twice, questions without options) and against the questions the platform's marking
// set-up expects.
#pragma once

#include "templatecheck.h"

#include <json/value.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// Question number -> option count, from the platform's list of {"questionNum" text,
// "optionNum" int or null}: the number's leading decimal digits, null counting 0.
std::map<unsigned, int> PlatformQuestionMap(const Json::Value &questions);

// Checks the choice questions of the page array (positions 0 and 1 volume A, later ones
// volume B) against the platform's map: 0 to go on, 1 when the user declined a question, -1
// with the message for duplicate numbers or questions without options. Before a duplicate
// stops the save, `markDuplicates` (when given) gets the numbers.
int CheckTemplateQuestions(
    const Json::Value &pages, const std::map<unsigned, int> &platform, const SaveQuestion &ask,
    std::string &message,
    const std::function<void(const std::vector<unsigned> &)> &markDuplicates = {});
