/*
 * Turns one page of recognition JSON into answers and error bits. Barcode values and the levels of
 * objective options are copied from the JSON, while the volume, elective, absent, offder and
 * course boxes are judged by the recognizer at their rectangles, so the sheet must still be
 * attached. ReadResultPage runs the readers whose keys the page has and turns their negative
 * results into mask bits. The answers, mask and anyMark are the caller's and build up from page to
 * page. PrepareAnswers stands apart and works on a template page.
 */
#include "resultreaders.h"

#include <string>

#include "jsonpath.h"
#include "settings.h"

namespace {

constexpr int kJudgeSingleBox = 1;
// Multiplied by a level to give an item's flag: levels 0, 1 and 2 give 0, 50 and 100, so a flag of
// exactly 50 means level 1.
constexpr int kDoubtfulFlag = 50;

int Judge(Recognizer &recognizer, int page, const JsonRect &rect) {
  return recognizer.recog_detect_isolatedOption(page, rect[0], rect[1], rect[2], rect[3],
                                                kJudgeSingleBox);
}

} // namespace

int PrepareAnswers(const Json::Value &page, _RECOG_ANSWER &answers) {
  int result = 0;
  const Json::Value *choices = nullptr;
  // Each later lookup overwrites result: a page with good choices but no "option" returns -1168,
  // though its objective items were added.
  if ((result = JsonGetValue(choices, page, {"choice"})) == 0 && choices->isArray()) {
    for (const Json::Value &choice : *choices) {
      int index = 0;
      if ((result = JsonGetInt(index, choice, {"index"})) == 0)
        answers.objectiveAnswers[std::to_string(index)] = _ANSWER_ITEM();
    }
  }
  const Json::Value *groups = nullptr;
  if ((result = JsonGetValue(groups, page, {"option"})) == 0 && groups->isArray()) {
    for (const Json::Value &group : *groups) {
      std::string name;
      const Json::Value *items = nullptr;
      if ((result = JsonGetString(name, group, {"group"})) < 0 ||
          (result = JsonGetValue(items, group, {"items"})) < 0 || !items->isArray())
        continue;
      for (const Json::Value &item : *items) {
        std::string index;
        if ((result = JsonGetString(index, item, {"index"})) < 0)
          continue;
        _ANSWER_ITEM chosen;
        chosen.group = name;
        answers.chosenAnswers[index] = chosen;
      }
    }
  }
  return result;
}

// A failed lookup of the rectangle and a failed judgement both come back negative, so callers need
// only test the sign.
int ReadMark(Recognizer &recognizer, int page, const Json::Value &json, const char *key) {
  JsonRect rect;
  if (const int result = JsonGetRect(rect, json, {key, "rect"}); result < 0)
    return result;
  return Judge(recognizer, page, rect);
}

int ReadVolume(Recognizer &recognizer, int page, const Json::Value &json, _RECOG_ANSWER &answers) {
  const int level = ReadMark(recognizer, page, json, "volumn");
  // An empty box has level 0, which would read as success, so it becomes -1. A doubtful level 1
  // passes as marked.
  if (level <= 0)
    return level < 0 ? level : -1;
  return JsonGetString(answers.volumeType, json, {"volumn", "name"});
}

int ReadBarcode(const Json::Value &json, _RECOG_ANSWER &answers) {
  int type = 0;
  if (const int result = JsonGetInt(type, json, {"barcode", "type"}); result < 0)
    return result;
  if (type < 1 || type > 4)
    return -13;
  if (type == 4) // read elsewhere: nothing to copy
    return 0;
  return JsonGetString(answers.examNo, json, {"barcode", "value"});
}

int ReadOptions(Recognizer &recognizer, int page, const Json::Value &json, _RECOG_ANSWER &answers,
                RecogErrorMask &mask) {
  const Json::Value *groups = nullptr;
  int result = JsonGetValue(groups, json, {"option"});
  if (result < 0 || !groups->isArray())
    return -1;
  for (const Json::Value &group : *groups) {
    std::string name;
    const Json::Value *items = nullptr;
    if ((result = JsonGetString(name, group, {"group"})) < 0 ||
        (result = JsonGetValue(items, group, {"items"})) < 0 || !items->isArray() || items->empty())
      continue;
    for (const Json::Value &entry : *items) {
      std::string index;
      if ((result = JsonGetString(index, entry, {"index"})) < 0)
        continue;
      JsonRect rect;
      // A bad rectangle ends this group, whereas a bad index skips just one item; the next group
      // is still read.
      if ((result = JsonGetRect(rect, entry, {"rect"})) < 0)
        break;
      const int level = result = Judge(recognizer, page, rect);
      _ANSWER_ITEM item;
      item.group = name;
      if (level < 0) {
        // A box that could not be judged is not a choice, and the paper needs a look.
        item.value = "0";
        mask |= kRecogChosenAnomaly;
      } else {
        // Level 1 gives "1" with flag 50, which sets the anomaly bit below; level 2 gives "1" with
        // 100, and level 0 gives "0" with 0.
        item.value = level != 0 ? "1" : "0";
        item.flag = kDoubtfulFlag * level;
      }
      item.left = rect[0];
      item.top = rect[1];
      item.right = rect[2];
      item.bottom = rect[3];
      // Keyed by index alone, so an index repeated in another group replaces the earlier item.
      answers.chosenAnswers[index] = item;
      if (item.flag == kDoubtfulFlag)
        mask |= kRecogChosenAnomaly;
    }
  }
  return result;
}

int ReadChoices(const Json::Value &json, _RECOG_ANSWER &answers, RecogErrorMask &mask,
                bool &anyMark) {
  const Json::Value *choices = nullptr;
  int result = JsonGetValue(choices, json, {"choice"});
  if (result < 0 || !choices->isArray())
    return -1;
  for (const Json::Value &choice : *choices) {
    int index = 0;
    if ((result = JsonGetInt(index, choice, {"index"})) < 0)
      continue;
    const Json::Value *levels = nullptr;
    result = JsonGetValue(levels, choice, {"value"});
    const bool hasLevels = result == 0 && levels->isArray();
    _ANSWER_ITEM item;
    int lastLevel = 2; // no options reported: counts as certain
    if (hasLevels) {
      for (Json::ArrayIndex j = 0; j < levels->size(); ++j) {
        lastLevel = (*levels)[j].isInt() ? (*levels)[j].asInt() : 0;
        if (lastLevel > 0) {
          // The letter comes from the option's position: levels 2, 0, 1 give "AC", and the last
          // level, 1, then makes the flag 50. An option whose level is not an integer counts as 0
          // and adds no letter.
          item.value += static_cast<char>('A' + j);
          anyMark = true;
        }
      }
    }
    item.flag = kDoubtfulFlag * lastLevel;
    // Relies on the absent and offder boxes having been read before. A value of -1, not judged,
    // still counts as present here.
    if (answers.isAbsent < 1 && answers.isOffender < 1 && item.value.empty())
      mask |= kRecogBlankQuestion;
    answers.objectiveAnswers[std::to_string(index)] = item;
    if (item.flag == kDoubtfulFlag)
      mask |= kRecogObjectiveAnomaly;
  }
  return result;
}

int ReadCourse(Recognizer &recognizer, int page, const Json::Value &json) {
  const Json::Value *rects = nullptr;
  // Here "rect" holds a list of rectangles, unlike the single one ReadMark takes. An empty list
  // passes, and level 1 is enough for a box.
  if (JsonGetValue(rects, json, {"course", "rect"}) < 0 || !rects->isArray())
    return -1;
  for (Json::ArrayIndex i = 0; i < rects->size(); ++i) {
    JsonRect rect;
    if (JsonGetRect(rect, *rects, {static_cast<int>(i)}) < 0 || Judge(recognizer, page, rect) < 1)
      return -1;
  }
  return 0;
}

// The order matters: absent and offder come before choice, because ReadChoices looks at both to
// decide whether a blank question is worth a bit. A page that is not an object changes nothing.
void ReadResultPage(Recognizer &recognizer, int page, const Json::Value &json,
                    _RECOG_ANSWER &answers, RecogErrorMask &mask, bool &anyMark) {
  if (!json.isObject())
    return;
  if (json.isMember("volumn")) {
    // Cleared first, so that a failed read cannot leave a name from an earlier page standing.
    answers.volumeType.clear();
    if (ReadVolume(recognizer, page, json, answers) < 0)
      mask |= kRecogVolumeUnread;
  }
  if (json.isMember("barcode")) {
    answers.examNo.clear();
    if (ReadBarcode(json, answers) < 0)
      mask |= kRecogBarcodeUnread;
  }
  if (json.isMember("option") && ReadOptions(recognizer, page, json, answers, mask) < 0)
    mask |= kRecogChosenAnomaly;
  if (json.isMember("absent")) {
    // Stays -1 if the box cannot be judged. A page without this key keeps what an earlier page
    // found.
    answers.isAbsent = -1;
    const int level = ReadMark(recognizer, page, json, "absent");
    if (level < 0) {
      mask |= kRecogAbsentUnjudged;
    } else {
      answers.isAbsent = level >= 1 ? 1 : 0;
      // Set on the mere presence of "choice", as the marks are not read yet; the choice step below
      // settles it.
      if (answers.isAbsent == 1 && ReadSettingInt("IsMissExam", true) != 0 &&
          json.isMember("choice"))
        mask |= kRecogAbsentWithAnswers;
    }
  }
  if (json.isMember("offder")) {
    answers.isOffender = -1;
    const int level = ReadMark(recognizer, page, json, "offder");
    if (level < 0)
      mask |= kRecogOffenderUnjudged;
    else
      answers.isOffender = level >= 1 ? 1 : 0;
  }
  if (json.isMember("choice")) {
    if (ReadChoices(json, answers, mask, anyMark) < 0)
      mask |= kRecogObjectiveAnomaly;
    // anyMark may come from an earlier page, so a mark there keeps the bit even when this page's
    // options are all empty.
    if (!anyMark)
      mask &= ~kRecogAbsentWithAnswers;
  }
  if (json.isMember("course") && ReadCourse(recognizer, page, json) < 0)
    mask |= kRecogCourseUnmarked;
}
