// The answer texts of a recognised paper: the two texts a paper keeps, and the conversions
// between its answer maps and the result record's answer fields.
//
//   objective text / originalValue       question ":" value "&" flag ","
//   chosen text / originalChooseValue    group "|" question ":" value "&" flag ","
//   objectiveAnswerStr                   question ":" value ","   ("#" for a blank)
//   chooseQuestionNo                     question ","             (chosen questions only)
#pragma once

#include <string>

#include "records.h"

// Both texts are rebuilt from the answer maps, in key order. 0.
int BuildAnswerStrings(std::string &objectiveText, std::string &chosenText,
                       const _RECOG_ANSWER &answers);

// Reads a result record back into answer maps; entries that do not parse are skipped. 0.
int ResultDataToAnswer(_RECOG_ANSWER &answers, const RESULT_DATA &data);

// Writes the answers' fields of the result record; the original-value texts and the
// examinee's fields are left as they are.
void AnswerToResultData(RESULT_DATA &data, const _RECOG_ANSWER &answers);
