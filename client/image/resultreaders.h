// Readers of one page of a recognition result: what the library wrote into the page's
// JSON, and the single boxes judged on the attached sheet, turned into answers and bits.
#pragma once

#include <json/value.h>

#include "recogbits.h"
#include "recognizer.h"
#include "records.h"

// The answer template of one template page: an empty objective item per "choice" index
// and an empty chosen item (with its group) per "option" item. Elements whose keys fail
// are skipped; the result is that of the last lookup.
int PrepareAnswers(const Json::Value &page, _RECOG_ANSWER &answers);

// The level of the single box "rect" under the key: 2 filled, 1 doubtful, 0 empty, or
// negative.
int ReadMark(Recognizer &recognizer, int page, const Json::Value &json, const char *key);
// The volume name when its box is marked: 0, or negative (the name is left empty).
int ReadVolume(Recognizer &recognizer, int page, const Json::Value &json, _RECOG_ANSWER &answers);
// The exam number of barcode types 1 to 3 (type 4 reads nothing): 0, or negative.
int ReadBarcode(const Json::Value &json, _RECOG_ANSWER &answers);
// The elective boxes: the result of the last lookup or judgement. Doubtful boxes set bit 9.
int ReadOptions(Recognizer &recognizer, int page, const Json::Value &json, _RECOG_ANSWER &answers,
                RecogErrorMask &mask);
// The objective questions from the library's mark levels: the result of the last lookup.
// Sets bit 10 for a doubtful last option, bit 20 for an unanswered question of a present
// examinee, and anyMark when some option is marked.
int ReadChoices(const Json::Value &json, _RECOG_ANSWER &answers, RecogErrorMask &mask,
                bool &anyMark);
// Every subject box must be marked: 0, or -1.
int ReadCourse(Recognizer &recognizer, int page, const Json::Value &json);

// All readers of page `page` in order; anyMark carries over from earlier pages.
void ReadResultPage(Recognizer &recognizer, int page, const Json::Value &json,
                    _RECOG_ANSWER &answers, RecogErrorMask &mask, bool &anyMark);
