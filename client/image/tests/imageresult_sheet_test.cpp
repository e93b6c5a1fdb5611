// The bridge over the recognition library on generated sheets, checked against the
// generator's truth.
#include <algorithm>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <opencv2/imgproc.hpp>

#include "imageresult.h"
#include "settings.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include "sheetgen/template_json.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The template all tests of the suite share: its layout, its texts for two and for four pages, and
// its blank pages as encoded blocks. The blocks are plain handles, so whoever deletes the object
// has to free them first.
struct GeneratedCourse {
  sheetgen::SheetTemplate sheet;
  std::string json;
  std::array<cv::Mat, 2> blank;
  HGLOBAL pages[4] = {};
  std::string json4; // the same pages again as the second volume "B"
};

Json::Value Parse(const std::string &text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

std::string Compact(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The two scans of a sheet as the scanner's files: PNG for lossless profiles, else JPEG of
// the quality the generator chose.
struct SheetPages {
  // The blocks own the memory, while pages holds the same handles as the plain array the bridge
  // takes. The object must therefore outlive the call it is passed to.
  win::UniqueHGlobal blocks[2];
  HGLOBAL pages[2] = {};
  explicit SheetPages(const sheetgen::GeneratedSheet &sheet) {
    for (int k = 0; k < 2; ++k) {
      // A quality of 0 marks a scan that is to stay lossless.
      const int quality = sheet.truth.scans[k].jpegQuality;
      std::vector<unsigned char> bytes;
      if (quality == 0)
        cv::imencode(".png", sheet.scans[k], bytes);
      else
        cv::imencode(".jpg", sheet.scans[k], bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
      blocks[k].reset(BlockOf(bytes));
      pages[k] = blocks[k].get();
    }
  }
};

// The outputs are owned here, so the page images are freed even when a check ends early.
struct Recognised {
  int result = 0;
  RecogErrorMask mask = 0;
  _RECOG_ANSWER answers;
  win::UniqueHGlobal outputs[2];
};

// The first box of the kind in page order, or null if the sheet has none. The pointer leads into
// the truth passed in and is valid only as long as that lives.
const sheetgen::BoxTruth *FindBox(const sheetgen::SheetTruth &truth, sheetgen::BoxKind kind) {
  for (const sheetgen::PageTruth &page : truth.pages)
    for (const sheetgen::BoxTruth &box : page.boxes)
      if (box.kind == kind)
        return &box;
  return nullptr;
}

// Only an expected level of 2 counts; a sheet without such a box is taken as not filled.
bool Filled(const sheetgen::SheetTruth &truth, sheetgen::BoxKind kind) {
  const sheetgen::BoxTruth *box = FindBox(truth, kind);
  return box != nullptr && box->expected == 2;
}

// True only if no option was marked in a way that can be read as doubtful. A question without
// options is clear-cut as well.
bool ClearCut(const sheetgen::QuestionTruth &question) {
  return std::all_of(question.options.begin(), question.options.end(), [](const auto &option) {
    return option.kind == sheetgen::MarkKind::None || option.kind == sheetgen::MarkKind::Solid;
  });
}

// The folded-corner bit depends on the IsDogEar switch, which is on when a bridge first creates
// it. Other codes are expected to set no bit.
RecogErrorMask AttachBitsOf(int attach) {
  switch (attach) {
  case RECOG_ERR_FRONT_ANCHOR:
    return kRecogFrontAnchors;
  case RECOG_ERR_BACK_ANCHOR:
    return kRecogBackAnchors;
  case RECOG_ERR_BOTH_ANCHOR:
    return kRecogBothAnchors;
  case RECOG_ERR_DOG_EAR:
    return kRecogDogEar;
  default:
    return 0;
  }
}

class SheetBridge : public ::testing::Test {
protected:
  // Drawing and encoding the pages is done once for the suite. The tests only read them, so
  // sharing is possible.
  static void SetUpTestSuite() {
    s_course = new GeneratedCourse;
    s_course->sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    s_course->json = sheetgen::TemplateToJson(s_course->sheet);
    s_course->blank = sheetgen::RenderTemplatePages(s_course->sheet);
    // Front, back, front, back: the second volume uses the same images as the first, and a
    // two-page set-up takes just the first two.
    for (int i = 0; i < 4; ++i)
      s_course->pages[i] = EncodedBlock(s_course->blank[i % 2]);
    s_course->json4 = sheetgen::TwoVolumeTemplateJson(s_course->sheet);
  }
  static void TearDownTestSuite() {
    // Has to come before the delete, which would lose the handles without freeing them.
    for (HGLOBAL page : s_course->pages)
      GlobalFree(page);
    delete s_course;
  }

  static sheetgen::GeneratedSheet Sheet(const sheetgen::Profile &profile, int index) {
    return sheetgen::MakeSheet(s_course->sheet, s_course->blank, profile, 7, index);
  }

  // A fresh bridge per sheet, as the scan pipeline makes them.
  static std::unique_ptr<Recognised> Recognise(const sheetgen::GeneratedSheet &sheet,
                                               int templatePages = 2) {
    auto recognised = std::make_unique<Recognised>();
    ImageResult bridge;
    const std::string &text = templatePages == 2 ? s_course->json : s_course->json4;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed set-up is
    // reported and the reading goes on.
    EXPECT_EQ(bridge.config_setup(text, templatePages, s_course->pages), 0);
    SheetPages scans(sheet);
    HGLOBAL outputs[2] = {nullptr, nullptr};
    recognised->result =
        bridge.recog_image(scans.pages, recognised->mask, recognised->answers, outputs, 0, -1);
    // Takes over the raw handles at once; from here on nobody has to free them by hand.
    for (int k = 0; k < 2; ++k)
      recognised->outputs[k].reset(outputs[k]);
    return recognised;
  }

  // Compares what was read with the truth: every question whose options were written
  // clear-cut (solid or not at all), with its flag; the error bits that follow from the
  // truth, those of doubtful marks only when every question is clear-cut.
  static void ExpectTruth(const sheetgen::SheetTruth &truth, const Recognised &read) {
    // Leaves this function only, not the calling test. The answers are not worth comparing when
    // the reading failed.
    ASSERT_EQ(read.result, 1);
    const _RECOG_ANSWER &answers = read.answers;
    const bool absent = Filled(truth, sheetgen::BoxKind::Absent);
    const bool offender = Filled(truth, sheetgen::BoxKind::Offder);
    EXPECT_EQ(answers.examNo, truth.numberText);
    EXPECT_EQ(answers.isAbsent, absent ? 1 : 0);
    EXPECT_EQ(answers.isOffender, offender ? 1 : 0);
    const bool volume = Filled(truth, sheetgen::BoxKind::Volume);
    EXPECT_EQ(answers.volumeType, volume ? "A" : "");

    RecogErrorMask expected = AttachBitsOf(truth.attach);
    if (!volume)
      expected |= kRecogVolumeUnread;
    if (truth.numberText.empty()) // a blank number grid gives no number
      expected |= kRecogBarcodeUnread;
    bool allClearCut = true;
    bool anyMark = false;
    for (const sheetgen::PageTruth &page : truth.pages) {
      for (const sheetgen::QuestionTruth &question : page.questions) {
        // Builds the expected answer from the filled options: marks on the second and third give
        // "BC".
        std::string letters;
        for (std::size_t j = 0; j < question.options.size(); ++j)
          if (question.options[j].mark == 2)
            letters += static_cast<char>('A' + j);
        // Must come before the skip below: a filled option in a question that is not clear-cut
        // still shows that an absent examinee wrote answers.
        anyMark = anyMark || !letters.empty();
        if (!ClearCut(question)) {
          allClearCut = false;
          continue;
        }
        // at() throws if the question is missing from the answers, which fails the test.
        const _ANSWER_ITEM &item = answers.objectiveAnswers.at(std::to_string(question.index));
        EXPECT_EQ(item.value, letters) << "question " << question.index;
        // The flag of 50 for a doubtful last option cannot occur here, because questions with such
        // marks were skipped above.
        EXPECT_EQ(item.flag, question.options.back().mark == 2 ? 100 : 0)
            << "question " << question.index;
        if (letters.empty() && !absent && !offender)
          expected |= kRecogBlankQuestion;
      }
      for (const sheetgen::BoxTruth &box : page.boxes) {
        // A sheet may have boxes for several subjects; only the one of this template's own subject
        // has to be marked.
        if (box.kind == sheetgen::BoxKind::Course && box.name == s_course->sheet.layout.course &&
            box.expected != 2)
          expected |= kRecogCourseUnmarked;
        if (box.kind == sheetgen::BoxKind::Elective) {
          EXPECT_EQ(answers.chosenAnswers.at(box.name).value, box.expected == 2 ? "1" : "0")
              << "elective " << box.name;
        }
      }
    }
    // Can only be decided after the loops, when the marks of both pages are known.
    if (absent && anyMark)
      expected |= kRecogAbsentWithAnswers;
    // A doubtful mark may or may not raise the anomaly bit, and may leave its question blank or
    // not. One such question takes both bits out of the comparison on both sides; the other bits
    // are still checked.
    const RecogErrorMask uncertain = allClearCut ? 0 : kRecogObjectiveAnomaly | kRecogBlankQuestion;
    EXPECT_EQ(read.mask & ~uncertain, expected & ~uncertain)
        << std::hex << "mask " << read.mask << " expected " << expected;

    for (const win::UniqueHGlobal &output : read.outputs)
      EXPECT_EQ(FirstQuantValue(BytesOf(output.get())), 40) << "a JPEG file of quality 20";
  }

  PrivateRegistry m_registry;
  static inline GeneratedCourse *s_course = nullptr;
};

} // namespace

TEST_F(SheetBridge, CleanAndTypicalSheetsOnTwoAndFourPageTemplates) {
  for (const char *name : {"clean", "typical"}) {
    const sheetgen::Profile profile = *sheetgen::FindProfile(name);
    for (int i = 0; i < 4; ++i) {
      // Made once and read with both templates, so the added second volume must not change what is
      // read.
      const sheetgen::GeneratedSheet sheet = Sheet(profile, i);
      SCOPED_TRACE(std::string(name) + " sheet " + sheet.truth.id);
      for (int templatePages : {2, 4}) {
        SCOPED_TRACE(std::to_string(templatePages) + "-page template");
        ExpectTruth(sheet.truth, *Recognise(sheet, templatePages));
      }
    }
  }
}

TEST_F(SheetBridge, FaultSheetsGiveTheirBits) {
  const sheetgen::Profile faults = *sheetgen::FindProfile("faults");
  bool sawAbsent = false;
  for (int i = 0; i < 7; ++i) {
    const sheetgen::GeneratedSheet sheet = Sheet(faults, i);
    SCOPED_TRACE(sheet.truth.fault + " sheet " + sheet.truth.id);
    ExpectTruth(sheet.truth, *Recognise(sheet));
    EXPECT_EQ(ReadRegistryInt("IsDogEar", -5), 1) << "created on the first sheet";
    sawAbsent = sawAbsent || Filled(sheet.truth, sheetgen::BoxKind::Absent);
    if (sheet.truth.attach == RECOG_ERR_DOG_EAR) {
      // Recognises the same sheet again with the switch off, then turns it back on, since the
      // remaining sheets are compared with the bit expected.
      WriteRegistryInt("IsDogEar", 0);
      EXPECT_EQ(Recognise(sheet)->mask & kRecogDogEar, 0u) << "folded corners not wanted";
      WriteRegistryInt("IsDogEar", 1);
    }
  }
  // Without an absent examinee the check of IsMissExam below would have nothing to rest on, as
  // that switch is created only when it is needed.
  ASSERT_TRUE(sawAbsent) << "the fault sheets hold an absent examinee";
  EXPECT_EQ(ReadRegistryInt("IsMissExam", -5), 1) << "created by the absent examinee";
}

TEST_F(SheetBridge, CorrectionAtAnotherResolutionThenSetupAgain) {
  sheetgen::Profile feeds = *sheetgen::FindProfile("clean");
  // Asks for scans at a resolution other than the template's; the assertion on the front scan
  // makes sure that it happened.
  feeds.otherDpi = 1.0;
  const sheetgen::GeneratedSheet sheet = Sheet(feeds, 0);
  const sheetgen::ScanTruth &front = sheet.truth.scans[sheet.truth.frontScan];
  ASSERT_NE(front.dpi, s_course->sheet.layout.dpi);
  // Turns template pixels into pixels of the front scan.
  const double scale = static_cast<double>(front.dpi) / s_course->sheet.layout.dpi;

  const Json::Value original = Parse(s_course->json);
  const Json::Value &option = original[0]["choice"][0]["options"][0];
  Json::Value area;
  // The area is the first option box of the first question, so its place on the scan can be worked
  // out from the template.
  area["pageNum"] = 1;
  area["leftTopX"] = option[0];
  area["leftTopY"] = option[1];
  area["rightBottomX"] = option[2];
  area["rightBottomY"] = option[3];
  area["name"] = "q1";
  Json::Value areas(Json::arrayValue);
  areas.append(area);

  ImageResult bridge;
  ASSERT_EQ(bridge.config_setup(s_course->json, 2, s_course->pages), 0);
  SheetPages scans(sheet);
  std::string templateText = s_course->json;
  std::string secretAreas = Compact(areas);
  std::string locations = Compact(areas);
  // Start values that are not expected as results, so an output the call leaves untouched shows
  // up.
  int angle = -7;
  int swapped = -7;
  RecogErrorMask mask = 99;
  ASSERT_EQ(bridge.RecogCorrection(scans.pages, mask, templateText, secretAreas, locations, angle,
                                   swapped),
            sheet.truth.attach);
  EXPECT_EQ(mask, 0u);
  // The index of the scan that holds the front: 0 if the pages came in order, 1 if they were
  // swapped.
  EXPECT_EQ(swapped, sheet.truth.frontScan);
  EXPECT_NE(templateText, s_course->json);
  EXPECT_EQ(Parse(templateText).size(), 2u);
  const Json::Value moved = Parse(secretAreas)[0];
  // The scan may be shifted a little, hence the 30 pixels of tolerance. With a scale of 1.5, an
  // edge at 100 is expected at 150 and passes from 120 to 180.
  EXPECT_NEAR(moved["leftTopX"].asDouble(), option[0].asInt() * scale, 30.0);
  EXPECT_NEAR(moved["rightBottomY"].asDouble(), option[3].asInt() * scale, 30.0);

  EXPECT_EQ(bridge.ClearCache(), 0);
  // Sets up from the original text, not the rewritten one, to show that a correction at another
  // resolution leaves nothing behind that spoils an ordinary sheet.
  ASSERT_EQ(bridge.config_setup(s_course->json, 2, s_course->pages), 0);
  const sheetgen::GeneratedSheet clean = Sheet(*sheetgen::FindProfile("clean"), 1);
  SheetPages cleanScans(clean);
  RecogErrorMask cleanMask = 0;
  _RECOG_ANSWER answers;
  HGLOBAL outputs[2] = {nullptr, nullptr};
  EXPECT_EQ(bridge.recog_image(cleanScans.pages, cleanMask, answers, outputs, 0, -1), 1);
  EXPECT_EQ(answers.examNo, clean.truth.numberText);
  for (HGLOBAL output : outputs)
    GlobalFree(output);
}
