// The bridge's rules on results a real sheet cannot be made to give at will: a scripted
// recognizer stands in for the library.
#include <functional>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "imageresult.h"
#include "scripted_recognizer.h"
#include "settings.h"
#include "test_support.h"

namespace {

// Left edges of the single boxes in the scripted results.
constexpr int kVolumeBox = 10;
// The scripted levels are keyed by these left edges, so two boxes with the same edge could not be
// given different levels.
constexpr int kAbsentBox = 20;
constexpr int kOffderBox = 30;
constexpr int kCourseBox = 40;
// The first box of the elective group. The second sits at kElectiveBox + 1, that is 51, so that
// number is taken too.
constexpr int kElectiveBox = 50;

// A text that does not parse fails the test but does not stop it; the caller then gets whatever
// value the reader left.
Json::Value Parse(const std::string &text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

// An empty indentation puts the whole text on one line. Object members are kept sorted by key, so
// equal values give equal texts, which the tests of the set-up cache rely on.
std::string Compact(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The left edge followed by three fixed numbers: Rect(50) is [50,1,2,3], so a reader that takes
// the wrong corner is noticed.
Json::Value Rect(int left) { return Parse("[" + std::to_string(left) + ",1,2,3]"); }

// Template pages: the front with the single boxes and two questions, the back with an
// elective group; a second volume repeats them.
std::string TemplateText(int count, bool withVolume = true) {
  // One front and one back per volume, so a count of 2 gives one volume and a count of 4 gives
  // two.
  Json::Value pages(Json::arrayValue);
  for (int volume = 0; volume < count / 2; ++volume) {
    Json::Value front = Parse(R"({"choice":[{"index":1},{"index":2}]})");
    // The volume number goes above bit 16 and the page side below it. The first volume has the
    // keys 65537 and 65538, the second 131073 and 131074.
    front["pagenum"] = (volume + 1) << 16 | 1;
    if (withVolume)
      front["volumn"] = Parse(R"({"name":"A"})");
    Json::Value back =
        Parse(R"({"option":[{"group":"g","items":[{"index":"21"},{"index":"22"}]}]})");
    back["pagenum"] = (volume + 1) << 16 | 2;
    pages.append(front);
    pages.append(back);
  }
  return Compact(pages);
}

// What the library hands back for a sheet: every area, both questions answered.
Json::Value Result(bool withVolume = true) {
  // Each area can be changed or removed by a test before the value is turned into text, so this is
  // the common starting point and must itself raise no error bit.
  Json::Value front;
  if (withVolume) {
    front["volumn"]["rect"] = Rect(kVolumeBox);
    front["volumn"]["name"] = "A";
  }
  front["barcode"] = Parse(R"({"type":1,"value":"2407001"})");
  front["absent"]["rect"] = Rect(kAbsentBox);
  front["offder"]["rect"] = Rect(kOffderBox);
  // One level per option, in letter order: [2,0,0,0] reads as "A" and [0,2,2,0] as "BC".
  front["choice"] = Parse(R"([{"index":1,"value":[2,0,0,0]},{"index":2,"value":[0,2,2,0]}])");
  // The subject area holds a list of rectangles, unlike the absent and offender areas, which hold
  // a single one.
  front["course"]["rect"].append(Rect(kCourseBox));
  Json::Value back;
  Json::Value group;
  group["group"] = "g";
  Json::Value item;
  item["index"] = "21";
  item["rect"] = Rect(kElectiveBox);
  group["items"].append(item);
  // append stored a copy, so the same item can be changed and appended again without touching the
  // first.
  item["index"] = "22";
  item["rect"] = Rect(kElectiveBox + 1);
  group["items"].append(item);
  back["option"].append(group);
  Json::Value pages(Json::arrayValue);
  pages.append(front);
  pages.append(back);
  return pages;
}

// Gives each test white template and sheet pages plus a script that describes a faultless sheet. A
// test bends the script, builds a bridge on it and looks at the outcome and at the calls the
// script recorded. The bridge only borrows the page blocks; the fixture frees them.
class ScriptedBridge : public ::testing::Test {
protected:
  void SetUp() override {
    // The images only have to decode, as set-up refuses a page that does not. What is read from
    // them comes from the script.
    const cv::Mat white(8, 8, CV_8UC3, cv::Scalar(255, 255, 255));
    for (HGLOBAL &page : m_template)
      page = EncodedBlock(white);
    for (HGLOBAL &page : m_sheet)
      page = EncodedBlock(white);
    for (ScriptedVolume &volume : m_script.volumes) {
      volume.fetch = Compact(Result());
      // Boxes left out read as not filled: the absent and offender marks here, and the second
      // elective box at 51.
      volume.levels = {{kVolumeBox, 2}, {kCourseBox, 2}, {kElectiveBox, 2}};
    }
  }
  void TearDown() override {
    for (HGLOBAL page : m_template)
      GlobalFree(page);
    for (HGLOBAL page : m_sheet)
      GlobalFree(page);
  }

  // What one recognition gave back, with liveOutputs as the number of global memory blocks it left
  // allocated.
  struct Outcome {
    int result = 0;
    RecogErrorMask mask = 0;
    _RECOG_ANSWER answers;
    int liveOutputs = 0;
  };

  Outcome Recognise(ImageResult &bridge) {
    Outcome outcome;
    HGLOBAL outputs[2] = {nullptr, nullptr};
    // Counted right before the call, so that the difference shows only blocks made by the
    // recognition and not the fixture's own pages.
    const std::size_t before = win::GlobalLiveBlockCount();
    outcome.result = bridge.recog_image(m_sheet, outcome.mask, outcome.answers, outputs, 0, -1);
    // Has to come before the outputs are freed, or a success would count 0 instead of 2. The
    // unsigned difference wraps if blocks were lost, and the cast then makes it negative.
    outcome.liveOutputs = static_cast<int>(win::GlobalLiveBlockCount() - before);
    for (HGLOBAL output : outputs)
      if (output != nullptr)
        GlobalFree(output);
    return outcome;
  }

  // Every test starts without the bridge's switches stored; the test of the switches checks this
  // first.
  PrivateRegistry m_registry;
  // The scripted recognizers work on this object itself, not on a copy, so a test can change it
  // while a bridge lives and read the recorded calls afterwards.
  Script m_script;
  HGLOBAL m_template[4] = {};
  HGLOBAL m_sheet[2] = {};
};

} // namespace

TEST_F(ScriptedBridge, ReadersTurnResultsIntoAnswersAndBits) {
  // A case changes the faultless result, the box levels or both, then names the exact mask
  // expected and a check of the answers. Comparing the whole mask also proves that no other bit
  // was raised.
  struct Case {
    const char *name;
    std::function<void(Json::Value &, std::map<int, int> &)> change;
    RecogErrorMask mask;
    std::function<void(const _RECOG_ANSWER &)> check;
  };
  // For cases where the mask says it all.
  const auto nothing = [](const _RECOG_ANSWER &) {};
  const Case
      cases
          [] =
              {
                  {"clean sheet", [](Json::Value &, std::map<int, int> &) {}, 0,
                   [](const _RECOG_ANSWER &a) {
                     EXPECT_EQ(a.examNo, "2407001");
                     EXPECT_EQ(a.volumeType, "A");
                     EXPECT_EQ(a.isAbsent, 0);
                     EXPECT_EQ(a.isOffender, 0);
                     EXPECT_EQ(a.scanPlace, kRecogScanPlace);
                     EXPECT_EQ(a.objectiveAnswers.at("1").value, "A");
                     // The flag follows the last option only: level 0 gives 0, level 1 gives 50
                     // and level 2 gives 100. Question 1 is [2,0,0,0], so its flag is 0 although A
                     // is filled.
                     EXPECT_EQ(a.objectiveAnswers.at("1").flag, 0) << "the last option's level";
                     EXPECT_EQ(a.objectiveAnswers.at("2").value, "BC");
                     const _ANSWER_ITEM &chosen = a.chosenAnswers.at("21");
                     EXPECT_EQ(chosen.value, "1");
                     EXPECT_EQ(chosen.flag, 100);
                     EXPECT_EQ(chosen.group, "g");
                     // The rectangle is [50,1,2,3]: the first number becomes left and the fourth
                     // bottom.
                     EXPECT_EQ(chosen.left, kElectiveBox);
                     EXPECT_EQ(chosen.bottom, 3);
                     // Its box at 51 has no scripted level, so it is reported as not chosen rather
                     // than left out of the answers.
                     EXPECT_EQ(a.chosenAnswers.at("22").value, "0");
                   }},
                  {"barcode type 4 reads nothing and is no fault",
                   [](Json::Value &r, std::map<int, int> &) {
                     // Replaces the whole area, so the value from the faultless result goes too.
                     r[0]["barcode"] = Parse(R"({"type":4})");
                   },
                   0, [](const _RECOG_ANSWER &a) { EXPECT_EQ(a.examNo, ""); }},
                  {"barcode type out of range",
                   [](Json::Value &r, std::map<int, int> &) {
                     // The value is there but must not be used, because the type is not accepted.
                     r[0]["barcode"] = Parse(R"({"type":5,"value":"1"})");
                   },
                   kRecogBarcodeUnread, [](const _RECOG_ANSWER &a) { EXPECT_EQ(a.examNo, ""); }},
                  {"barcode without value",
                   [](Json::Value &r, std::map<int, int> &) {
                     r[0]["barcode"] = Parse(R"({"type":2})");
                   },
                   kRecogBarcodeUnread, nothing},
                  {"doubtful last option",
                   [](Json::Value &r, std::map<int, int> &) { r[0]["choice"][1]["value"][3] = 1; },
                   kRecogObjectiveAnomaly,
                   [](const _RECOG_ANSWER &a) {
                     // The levels are now [0,2,2,1]. A doubtful option still counts as chosen, so
                     // D joins BC, and the last level of 1 gives the flag 50.
                     EXPECT_EQ(a.objectiveAnswers.at("2").value, "BCD");
                     EXPECT_EQ(a.objectiveAnswers.at("2").flag, 50);
                   }},
                  {"doubtful elective box",
                   [](Json::Value &, std::map<int, int> &levels) { levels[kElectiveBox + 1] = 1; },
                   kRecogChosenAnomaly,
                   [](const _RECOG_ANSWER &a) {
                     // A level of 1 is taken as a choice here as well, with the flag 50 and the
                     // anomaly bit as the warning.
                     EXPECT_EQ(a.chosenAnswers.at("22").value, "1");
                     EXPECT_EQ(a.chosenAnswers.at("22").flag, 50);
                   }},
                  {"elective box that cannot be judged is no choice",
                   [](Json::Value &, std::map<int, int> &levels) { levels[kElectiveBox] = -1; },
                   kRecogChosenAnomaly,
                   [](const _RECOG_ANSWER &a) { EXPECT_EQ(a.chosenAnswers.at("21").value, "0"); }},
                  {"unanswered question of a present examinee",
                   [](Json::Value &r, std::map<int, int> &) {
                     // Question 2 still reads "BC", so a single blank question is enough to raise
                     // the bit.
                     r[0]["choice"][0]["value"] = Parse("[0,0,0,0]");
                   },
                   kRecogBlankQuestion, nothing},
                  {"question without options counts as certain",
                   [](Json::Value &r, std::map<int, int> &) {
                     // Without options there is no last level to take the flag from, and it
                     // becomes 100. The question still counts as blank.
                     r[0]["choice"][0].removeMember("value");
                   },
                   kRecogBlankQuestion,
                   [](const _RECOG_ANSWER &a) { EXPECT_EQ(a.objectiveAnswers.at("1").flag, 100); }},
                  {"absent examinee who marked answers",
                   [](Json::Value &r, std::map<int, int> &levels) {
                     // Question 1 is blank while question 2 keeps "BC". The expected mask has no
                     // blank-question bit, because an absent examinee's blanks are explained.
                     levels[kAbsentBox] = 2;
                     r[0]["choice"][0]["value"] = Parse("[0,0,0,0]");
                   },
                   kRecogAbsentWithAnswers,
                   [](const _RECOG_ANSWER &a) { EXPECT_EQ(a.isAbsent, 1); }},
                  {"absent examinee with a blank sheet",
                   [](Json::Value &r, std::map<int, int> &levels) {
                     // The second question has only two options, so blankness may not depend on
                     // there being four.
                     levels[kAbsentBox] = 2;
                     r[0]["choice"] =
                         Parse(R"([{"index":1,"value":[0,0,0,0]},{"index":2,"value":[0,0]}])");
                   },
                   0, nothing},
                  {"absence on the back still explains blank questions on the front",
                   [](Json::Value &r, std::map<int, int> &levels) {
                     levels[kAbsentBox] = 2;
                     // The copy has to come before the removal below, or there would be nothing
                     // left to move. The front is then read before the absent mark is known, so
                     // blank questions can only be judged once both pages are done.
                     r[1]["absent"] = r[0]["absent"];
                     r[0].removeMember("absent");
                     r[0]["choice"] =
                         Parse(R"([{"index":1,"value":[0,0,0,0]},{"index":2,"value":[0,0]}])");
                   },
                   0, nothing},
                  {"offender with blank questions",
                   [](Json::Value &r, std::map<int, int> &levels) {
                     // A level of 1 is enough to count as an offender. Being one excuses the blank
                     // question, and the answer left on question 2 raises no bit.
                     levels[kOffderBox] = 1;
                     r[0]["choice"][0]["value"] = Parse("[0,0,0,0]");
                   },
                   0, [](const _RECOG_ANSWER &a) { EXPECT_EQ(a.isOffender, 1); }},
                  {"marks that cannot be judged",
                   [](Json::Value &r, std::map<int, int> &levels) {
                     // Two ways to be unreadable: a box whose level comes back as -1, and a
                     // rectangle with two numbers instead of four. Both marks become -1, distinct
                     // from the 0 of an unmarked box.
                     levels[kAbsentBox] = -1;
                     r[0]["offder"]["rect"] = Parse("[1,2]");
                   },
                   kRecogAbsentUnjudged | kRecogOffenderUnjudged,
                   [](const _RECOG_ANSWER &a) {
                     EXPECT_EQ(a.isAbsent, -1);
                     EXPECT_EQ(a.isOffender, -1);
                   }},
                  {"volume mark not filled, answers complete",
                   [](Json::Value &, std::map<int, int> &levels) { levels[kVolumeBox] = 0; },
                   kRecogVolumeUnread, [](const _RECOG_ANSWER &a) { EXPECT_EQ(a.volumeType, ""); }},
                  {"subject box not marked",
                   [](Json::Value &, std::map<int, int> &levels) { levels[kCourseBox] = 0; },
                   kRecogCourseUnmarked, nothing},
                  {"choice and option that are not arrays",
                   [](Json::Value &r, std::map<int, int> &) {
                     // A malformed area costs only its own answers: the recognition still returns
                     // 1 and both page images, with one bit for each area.
                     r[0]["choice"] = 1;
                     r[1]["option"] = "x";
                   },
                   kRecogObjectiveAnomaly | kRecogChosenAnomaly, nothing},
                  {"last question without an index",
                   [](Json::Value &r,
                      std::map<int, int> &) { r[0]["choice"][1].removeMember("index"); },
                   kRecogObjectiveAnomaly, nothing},
              };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script and bridge per case, so no case sees the changes or calls of the one before.
    Script script;
    Json::Value result = Result();
    // Copied before the change is applied, so that a case only has to name the levels that differ.
    script.volumes[0].levels = m_script.volumes[0].levels;
    c.change(result, script.volumes[0].levels);
    script.volumes[0].fetch = Compact(result);
    ImageResult bridge(ScriptedFactory(script));
    ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), 0);
    const Outcome outcome = Recognise(bridge);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.mask, c.mask);
    // Error bits do not hold back the page images; both are handed over in every case here.
    EXPECT_EQ(outcome.liveOutputs, 2);
    c.check(outcome.answers);
  }
}

TEST_F(ScriptedBridge, SwitchesDecideTheDogEarAndTheAbsentWithAnswersBits) {
  // The fallback -5 is neither on nor off, so getting it back shows that the switch is not stored
  // yet.
  EXPECT_EQ(ReadRegistryInt("IsDogEar", -5), -5);
  EXPECT_EQ(ReadRegistryInt("IsMissExam", -5), -5);
  Json::Value result = Result();
  // Question 1 is blank and question 2 still reads "BC", so with the absent mark below the sheet
  // is absent with answers.
  result[0]["choice"][0]["value"] = Parse("[0,0,0,0]");
  m_script.volumes[0].fetch = Compact(result);
  m_script.volumes[0].levels[kAbsentBox] = 2;
  // A folded corner does not end the reading: the mask below also holds a bit that comes from the
  // answers.
  m_script.volumes[0].attach = RECOG_ERR_DOG_EAR;
  ImageResult bridge(ScriptedFactory(m_script));
  ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), 0);
  EXPECT_EQ(Recognise(bridge).mask, kRecogDogEar | kRecogAbsentWithAnswers);
  EXPECT_EQ(ReadRegistryInt("IsDogEar", -5), 1) << "created on first use";
  EXPECT_EQ(ReadRegistryInt("IsMissExam", -5), 1) << "created on first use";

  // The same bridge is used again without a new set-up, so the switches must be read for each
  // sheet. With both off, the sheet with the same folded corner and absent mark gives an empty
  // mask.
  WriteRegistryInt("IsDogEar", 0);
  WriteRegistryInt("IsMissExam", 0);
  EXPECT_EQ(Recognise(bridge).mask, 0u);
}

TEST_F(ScriptedBridge, AttachResultsAndFailures) {
  // The first three numbers besides the text are what the scripted library returns at each step,
  // with 0 for success. A null fetch stands for the faultless result. The last two fields are the
  // bridge's return value and mask.
  struct Case {
    int attach;
    int objects;
    const char *fetch;
    int image;
    int result;
    RecogErrorMask mask;
  };
  const Case cases[] = {
      {RECOG_ERR_FRONT_ANCHOR, 0, nullptr, 0, 1, kRecogFrontAnchors},
      {RECOG_ERR_BACK_ANCHOR, 0, nullptr, 0, 1, kRecogBackAnchors},
      {RECOG_ERR_BOTH_ANCHOR, 0, nullptr, 0, 1, kRecogBothAnchors},
      {RECOG_ERR_TITLE_MISMATCH, 0, nullptr, 0, 1, kRecogTitleMismatch},
      {12345, 0, nullptr, 0, 1, 0},
      {-1, 0, nullptr, 0, -1, kRecogAttachFailed},
      {0, -7, nullptr, 0, -7, 0},
      {0, 0, "not json", 0, -1, 0},
      {0, 0, "{}", 0, -1, 0},
      {0, 0, nullptr, -2, -2, 0},
  };
  // The attach codes with a bit of their own, and the unknown 12345, still let the sheet be read
  // and return 1. An attach of -1 ends it with kRecogAttachFailed, while failures in later steps
  // return a negative value and leave the mask at 0. A result that is no JSON, or an object
  // instead of a list of pages, returns -1.
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "attach " << c.attach << " objects " << c.objects << " image " << c.image);
    Script script;
    script.volumes[0].attach = c.attach;
    script.volumes[0].objects = c.objects;
    script.volumes[0].image = c.image;
    script.volumes[0].levels = m_script.volumes[0].levels;
    script.volumes[0].fetch = c.fetch != nullptr ? c.fetch : Compact(Result());
    ImageResult bridge(ScriptedFactory(script));
    ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), 0);
    const Outcome outcome = Recognise(bridge);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.mask, c.mask);
    // A caller that gets a failure has nothing to free, even when the library failed only while
    // making the images.
    EXPECT_EQ(outcome.liveOutputs, c.result == 1 ? 2 : 0) << "no page blocks from a failure";
    const std::vector<std::string> &calls = script.volumes[0].calls;
    // Holds for the failed attach of -1 too, and for every later failure.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "detach"), 1) << "one detach per attach";
  }
}

// The second pass reads the sheet with the second volume's template when the first could
// not read the volume and the answers look incomplete, and only when that volume was set
// up: a two-page template keeps the first pass and its unread-volume bit.
TEST_F(ScriptedBridge, SecondPassRule) {
  // volumeMarked, complete and doubtful shape what the first pass reads, withVolume decides
  // whether template and result have a volume area at all, and secondPass is the expected
  // decision.
  struct Case {
    const char *name;
    int count;
    bool volumeMarked;
    bool complete;
    bool doubtful;
    bool withVolume;
    bool secondPass;
  };
  const Case cases[] = {
      {"volume read", 4, true, false, false, true, false},
      {"volume unread, answers complete", 4, false, true, false, true, false},
      {"volume unread, a question blank", 4, false, false, false, true, true},
      {"volume unread, a doubtful answer", 4, false, true, true, true, true},
      {"no volume area", 4, false, false, false, false, false},
      {"two-page template", 2, false, false, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    Json::Value first = Result(c.withVolume);
    if (!c.complete)
      first[0]["choice"][0]["value"] = Parse("[0,0,0,0]");
    // Level 1 on the last option makes question 1 read as a doubtful "D". It is answered, yet
    // uncertain, which is reason enough for another pass.
    if (c.doubtful)
      first[0]["choice"][0]["value"] = Parse("[0,0,0,1]");
    script.volumes[0].fetch = Compact(first);
    // Level 0 leaves the volume mark unfilled, so the first pass cannot tell the volume.
    script.volumes[0].levels = {{kVolumeBox, c.volumeMarked ? 2 : 0}, {kCourseBox, 2}};
    Json::Value second = Result(c.withVolume);
    // The volume name and the number differ from the first pass, so the answers show which pass
    // they came from.
    second[0]["volumn"]["name"] = "B";
    second[0]["barcode"]["value"] = "from B";
    script.volumes[1].fetch = Compact(second);
    script.volumes[1].levels = {{kVolumeBox, 2}, {kCourseBox, 2}};

    ImageResult bridge(ScriptedFactory(script));
    ASSERT_EQ(bridge.config_setup(TemplateText(c.count, c.withVolume), c.count, m_template), 0);
    // Checked before the sheet is read, when any recorded call can only come from the set-up.
    EXPECT_EQ(script.volumes[1].calls.empty(), c.count == 2) << "set up only for four pages";
    const Outcome outcome = Recognise(bridge);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.liveOutputs, 2) << "the first pass's pages are freed";
    const auto &calls = script.volumes[1].calls;
    // An attach on the second recognizer is the sign of a second pass; its set-up alone does not
    // record one.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "attach"), c.secondPass ? 1 : 0);
    if (c.secondPass) {
      EXPECT_EQ(outcome.answers.volumeType, "B");
      EXPECT_EQ(outcome.answers.examNo, "from B");
      EXPECT_EQ(outcome.mask, 0u) << "the second pass's mask replaces the first's";
    } else {
      EXPECT_EQ(outcome.answers.examNo, "2407001");
      // The bit needs a volume area that exists and is not marked. It stays set when the answers
      // are complete or the template has two pages, and is not raised for a sheet without the
      // area.
      EXPECT_EQ((outcome.mask & kRecogVolumeUnread) != 0, c.withVolume && !c.volumeMarked);
    }
  }
}

// Each refusal must return a negative value and leave the bridge as if it had never been set up,
// with no text kept.
TEST_F(ScriptedBridge, SetupRefusalsKeepNothing) {
  struct Case {
    const char *name;
    std::string text;
    int count;
    int libraryResult;
  };
  const std::string two = TemplateText(2);
  Json::Value badKey = Parse(two);
  // 65539 is 1 << 16 | 3, a third page of the first volume, while only 65537, 65538, 131073 and
  // 131074 are accepted.
  badKey[1]["pagenum"] = 65539;
  Json::Value notObject = Parse(two);
  notObject[1] = 5;
  const Case cases[] = {
      {"count 3", two, 3, 0},
      {"text that is no JSON", "[{", 2, 0},
      {"not an array", "{}", 2, 0},
      {"size differs from the count", two, 4, 0},
      {"page key outside the four", Compact(badKey), 2, 0},
      {"page that is no object", Compact(notObject), 2, 0},
      {"library refuses", two, 2, -3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    // Stays 0 except in the last case, where the texts are in order and the library itself says
    // no.
    script.volumes[0].setup = c.libraryResult;
    ImageResult bridge(ScriptedFactory(script));
    EXPECT_LT(bridge.config_setup(c.text, c.count, m_template), 0);
    EXPECT_FALSE(bridge.configured());
    EXPECT_EQ(bridge.strConfig(), "");
  }

  // A template image that does not decode.
  Script script;
  ImageResult bridge(ScriptedFactory(script));
  // Three bytes that are no image stand in for the back. The last two entries may be null, as a
  // count of 2 uses only the first two.
  HGLOBAL pages[4] = {m_template[0], BlockOf({1, 2, 3}), nullptr, nullptr};
  EXPECT_LT(bridge.config_setup(two, 2, pages), 0);
  GlobalFree(pages[1]);
  // All images are decoded before the library is asked, so a bad second page leaves the recognizer
  // without a single call.
  EXPECT_TRUE(script.volumes[0].calls.empty());
}

TEST_F(ScriptedBridge, SetupHandsEachVolumeItsPagesAndEncodesByColour) {
  Json::Value pages = Parse(TemplateText(4));
  // The pages now come with the keys 131074, 65538, 131073 and 65537.
  std::swap(pages[0], pages[3]); // any order: placed by page key
  // Set on one page out of four, here the second volume's front, and it makes the whole template a
  // colour one.
  pages[2]["iscolorScan"] = true;
  ImageResult bridge(ScriptedFactory(m_script));
  ASSERT_EQ(bridge.config_setup(Compact(pages), 4, m_template), 0);
  EXPECT_TRUE(bridge.configured());
  EXPECT_EQ(bridge.iscolorScan(), 1);
  for (int volume = 0; volume < 2; ++volume) {
    // Each recognizer gets a text with its own two pages only, the front before the back whatever
    // the order in the input.
    const Json::Value pair = Parse(m_script.volumes[volume].setupText);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0]["pagenum"].asInt(), (volume + 1) << 16 | 1);
    EXPECT_EQ(pair[1]["pagenum"].asInt(), (volume + 1) << 16 | 2);
  }
  ASSERT_EQ(Recognise(bridge).result, 1);
  // One list of parameters for each saved page. The second number is 40 for a colour template and
  // 20 for a grey one, as the second half of this test shows.
  EXPECT_EQ(m_script.volumes[0].imageParameters, (std::vector<std::vector<int>>{{1, 40}, {1, 40}}));

  Script grey;
  ImageResult greyBridge(ScriptedFactory(grey));
  ASSERT_EQ(greyBridge.config_setup(TemplateText(2), 2, m_template), 0);
  // Works after the set-up too, because the levels are only asked for while a sheet is read.
  grey.volumes[0].levels = m_script.volumes[0].levels;
  ASSERT_EQ(Recognise(greyBridge).result, 1);
  EXPECT_EQ(grey.volumes[0].imageParameters, (std::vector<std::vector<int>>{{1, 20}, {1, 20}}));
}

TEST_F(ScriptedBridge, CorrectionUsesTheFirstVolumeAndPassesItsTextsThrough) {
  ImageResult bridge(ScriptedFactory(m_script));
  ASSERT_EQ(bridge.config_setup(TemplateText(4), 4, m_template), 0);
  std::string texts[3];
  int angle = 0;
  int swapped = 0;
  // A start value no call would leave behind: the mask must be cleared by the call itself.
  RecogErrorMask mask = 99;
  EXPECT_EQ(bridge.RecogCorrection(m_sheet, mask, texts[0], texts[1], texts[2], angle, swapped), 0);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(texts[0], "rewritten");
  EXPECT_EQ(angle, 90);
  EXPECT_EQ(m_script.volumes[0].calls.back(), "detach");

  // Changes the answer of the recognizer the bridge already holds, so the second correction fails
  // at its first step.
  m_script.volumes[0].attach = -1;
  EXPECT_EQ(bridge.RecogCorrection(m_sheet, mask, texts[0], texts[1], texts[2], angle, swapped),
            -1);
  EXPECT_EQ(mask, kRecogAttachFailed);
  // A failed attach is followed by a detach here as in recog_image; without it the last call would
  // be the attach.
  EXPECT_EQ(m_script.volumes[0].calls.back(), "detach");
  // Four pages set up both recognizers, so the second one has recorded calls, but none for a
  // correction.
  EXPECT_TRUE(std::none_of(m_script.volumes[1].calls.begin(), m_script.volumes[1].calls.end(),
                           [](const std::string &call) { return call == "attach_correction"; }));
}

TEST_F(ScriptedBridge, ClearCacheReachesBothRecognizersAndSetupWorksAgain) {
  {
    ImageResult bridge(ScriptedFactory(m_script));
    // Two pages set up the first recognizer only, yet the clearing below must reach the second one
    // too.
    ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), 0);
    EXPECT_EQ(bridge.ClearCache(), 0);
    // Goes from two pages to four on the same bridge, so clearing must leave both recognizers
    // ready for a new set-up.
    ASSERT_EQ(bridge.config_setup(TemplateText(4), 4, m_template), 0);
    EXPECT_EQ(Recognise(bridge).result, 1);
  }
  // Read after the bridge is gone, so that the calls made by its destructor are included.
  for (const ScriptedVolume &volume : m_script.volumes)
    EXPECT_EQ(std::count(volume.calls.begin(), volume.calls.end(), "clearCache"), 2)
        << "once asked, once when the bridge goes";
}

// Bridges made one per sheet: the second set up from the same template takes the first's
// recognizers, already set up, from the cache; another template, or other page images, set up
// again and let the kept ones go.
TEST_F(ScriptedBridge, ASetUpTemplateIsKeptForTheNextBridge) {
  // Shared by the bridges below. A bridge takes a matching set-up out when it is configured and
  // puts its own back when it is destroyed, hence the inner blocks.
  SetupCache cache;
  // One script per bridge: the script in which a call turns up tells whose recognizers did the
  // work.
  Script first;
  Script second;
  Script third;
  for (Script *script : {&first, &second, &third})
    script->volumes[0].fetch = m_script.volumes[0].fetch;
  {
    ImageResult bridge(ScriptedFactory(first), &cache);
    ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), 0);
    EXPECT_EQ(Recognise(bridge).result, 1);
  }
  // Kept only now, as the hand-over happens when the bridge goes out of scope.
  EXPECT_EQ(cache.KeptCount(), 1u);
  EXPECT_EQ(std::count(first.volumes[0].calls.begin(), first.volumes[0].calls.end(), "clearCache"),
            0)
      << "a kept set-up keeps its images";
  {
    ImageResult bridge(ScriptedFactory(second), &cache);
    ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), 0);
    EXPECT_TRUE(bridge.configured());
    EXPECT_EQ(cache.KeptCount(), 0u) << "taken while in use";
    const Outcome outcome = Recognise(bridge);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.answers.objectiveAnswers.size(), 2u);
  }
  EXPECT_TRUE(second.volumes[0].calls.empty()) << "the kept recognizers did the work";
  EXPECT_EQ(
      std::count(first.volumes[0].calls.begin(), first.volumes[0].calls.end(), "config_setup"), 1);
  // One attach for each of the two bridges against a single config_setup: the second sheet was
  // read without setting up again.
  EXPECT_EQ(std::count(first.volumes[0].calls.begin(), first.volumes[0].calls.end(), "attach"), 2);

  // The same text over other page images is another template.
  const cv::Mat grey(8, 8, CV_8UC3, cv::Scalar(200, 200, 200));
  const win::UniqueHGlobal otherFront(EncodedBlock(grey));
  // Only the front differs from the earlier template; the back is the very same block. One changed
  // image is enough for the cache not to match.
  HGLOBAL other[4] = {otherFront.get(), m_template[1], nullptr, nullptr};
  {
    ImageResult bridge(ScriptedFactory(third), &cache);
    ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, other), 0);
    // Stops the test if nothing was recorded, since front() on an empty list is undefined.
    ASSERT_FALSE(third.volumes[0].calls.empty());
    EXPECT_EQ(third.volumes[0].calls.front(), "config_setup");
  }
  // Still one: the new set-up took the place of the old one instead of joining it.
  EXPECT_EQ(cache.KeptCount(), 1u);
  EXPECT_EQ(first.volumes[0].calls.back(), "clearCache") << "the old template's set-up let go";
}

TEST_F(ScriptedBridge, FailedOrClearedSetupsAreNotKept) {
  SetupCache cache;
  Script refused;
  refused.volumes[0].setup = -3;
  {
    ImageResult bridge(ScriptedFactory(refused), &cache);
    // The library's own code comes back unchanged.
    EXPECT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), -3);
  }
  EXPECT_EQ(cache.KeptCount(), 0u);
  {
    ImageResult bridge(ScriptedFactory(m_script), &cache);
    ASSERT_EQ(bridge.config_setup(TemplateText(2), 2, m_template), 0);
    // After this the bridge has no set-up worth keeping, so its destructor must not put one into
    // the cache.
    bridge.ClearCache();
  }
  EXPECT_EQ(cache.KeptCount(), 0u);
}
