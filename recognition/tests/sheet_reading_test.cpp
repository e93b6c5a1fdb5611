// Reading whole generated sheets through the facade: marks, single boxes, the barcode (zbar and
// the ZXing fallback) and the number grid agree with the generator's truth.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "Quillon.h"
#include "generated_template.h"
#include "page_buffer.h"
#include "quillon_tools.h"
#include "sheetgen/bubble_shape.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include "tarnis.h"
#include <quillon/barcode_reader.h>
#include <quillon/blurred_barcode.h>
#include <quillon/recog_engine.h>

namespace {

namespace fs = std::filesystem;

// One layout's template, its blank pages and a few sheets of a profile.
struct Layout {
  sheetgen::SheetTemplate sheet;
  std::string json;
  std::array<cv::Mat, 2> blank;
  std::wstring title;

  explicit Layout(const std::string &name) {
    GeneratedTemplate generated(name);
    sheet = std::move(generated.sheet);
    json = std::move(generated.json);
    blank = std::move(generated.blank);
    title = std::move(generated.title);
  }
  int Setup(TZQuillon &q, const std::string &text) const {
    tarnis::SetTextReader(std::make_unique<FixedTitleReader>(title));
    PageBuffer front(blank[0]);
    PageBuffer back(blank[1]);
    const IMAGE_INFO images[2] = {front.info, back.info};
    return q.config_setup(text, 2, images);
  }
  int Attach(TZQuillon &q, const sheetgen::GeneratedSheet &s) const {
    PageBuffer a(s.scans[0]);
    PageBuffer b(s.scans[1]);
    const IMAGE_INFO scans[2] = {a.info, b.info};
    return q.recog_attach(2, scans, -1, -1, -1, -1);
  }
};

Json::Value Fetch(TZQuillon &q) {
  std::string text;
  q.recog_fetch(text);
  Json::Value document;
  Json::Reader().parse(text, document);
  return document;
}

void ExpectMarksAsWritten(const Json::Value &document, const sheetgen::SheetTruth &truth) {
  for (int p = 0; p < 2; ++p)
    for (std::size_t k = 0; k < truth.pages[p].questions.size(); ++k) {
      const auto &question = truth.pages[p].questions[k];
      const Json::Value &values = document[p]["choice"][static_cast<Json::ArrayIndex>(k)]["value"];
      ASSERT_EQ(values.size(), question.options.size()) << "page " << p << " question " << k;
      for (std::size_t j = 0; j < question.options.size(); ++j)
        EXPECT_EQ(values[static_cast<Json::ArrayIndex>(j)].asInt(), question.options[j].mark)
            << "page " << p << " question " << question.index << " option " << j;
    }
}

void ExpectBoxesAsWritten(TZQuillon &q, const sheetgen::SheetTruth &truth) {
  for (int p = 0; p < 2; ++p)
    for (const sheetgen::BoxTruth &box : truth.pages[p].boxes) {
      const int value = q.recog_detect_isolatedOption(p, box.rect.left, box.rect.top,
                                                      box.rect.right, box.rect.bottom, 1);
      EXPECT_EQ(value >= 1 ? 2 : value, box.expected) << "page " << p << " box " << box.name;
    }
}

class SheetReadingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_code128 = new Layout("a4-150");
    s_grid = new Layout("a4-200");
  }
  static void TearDownTestSuite() {
    tarnis::SetTextReader(nullptr);
    delete s_code128;
    delete s_grid;
  }
  static inline Layout *s_code128 = nullptr;
  static inline Layout *s_grid = nullptr;
};

TEST_F(SheetReadingTest, ABarcodeSheetIsReadAsWritten) {
  const sheetgen::Profile typical = *sheetgen::FindProfile("typical");
  TZQuillon q;
  ASSERT_EQ(s_code128->Setup(q, s_code128->json), 0);
  for (int i = 0; i < 2; ++i) {
    const auto sheet = sheetgen::MakeSheet(s_code128->sheet, s_code128->blank, typical, 21, i);
    SCOPED_TRACE("sheet " + sheet.truth.id);
    ASSERT_EQ(s_code128->Attach(q, sheet), 0);
    EXPECT_EQ(q.recog_numberCode(i), 0) << "zbar, and with the ZXing fallback allowed";
    EXPECT_EQ(QuillonTools::Barcode(q), sheet.truth.numberText);
    EXPECT_EQ(q.recog_detect_objects(), 0);
    const Json::Value document = Fetch(q);
    EXPECT_EQ(document[0]["barcode"]["value"].asString(), sheet.truth.numberText);
    ExpectMarksAsWritten(document, sheet.truth);
    ExpectBoxesAsWritten(q, sheet.truth);
    q.recog_detach();
  }
}

// Barcodes are read without a process-wide lock: recognizers on several threads at once each
// read their own sheet's (run under the thread sanitizer too).
TEST_F(SheetReadingTest, RecognizersReadBarcodesOnSeveralThreadsAtOnce) {
  const sheetgen::Profile typical = *sheetgen::FindProfile("typical");
  std::vector<sheetgen::GeneratedSheet> sheets;
  for (int i = 0; i < 4; ++i)
    sheets.push_back(sheetgen::MakeSheet(s_code128->sheet, s_code128->blank, typical, 23, i));
  tarnis::SetTextReader(std::make_unique<FixedTitleReader>(s_code128->title));
  PageBuffer front(s_code128->blank[0]);
  PageBuffer back(s_code128->blank[1]);
  const IMAGE_INFO images[2] = {front.info, back.info};
  std::vector<std::string> read(sheets.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < sheets.size(); ++t)
      threads.emplace_back([&, t] {
        TZQuillon q;
        if (q.config_setup(s_code128->json, 2, images) != 0 || s_code128->Attach(q, sheets[t]) != 0)
          return;
        for (int round = 0; round < 3; ++round)
          if (q.recog_numberCode(0) == 0)
            read[t] = QuillonTools::Barcode(q);
        q.recog_detach();
      });
  }
  for (std::size_t t = 0; t < sheets.size(); ++t)
    EXPECT_EQ(read[t], sheets[t].truth.numberText) << "sheet " << t;
}

TEST_F(SheetReadingTest, ANumberGridSheetIsReadAsWritten) {
  const sheetgen::Profile typical = *sheetgen::FindProfile("typical");
  TZQuillon q;
  ASSERT_EQ(s_grid->Setup(q, s_grid->json), 0);
  const auto sheet = sheetgen::MakeSheet(s_grid->sheet, s_grid->blank, typical, 5, 2);
  ASSERT_EQ(s_grid->Attach(q, sheet), 0);
  EXPECT_EQ(q.recog_numberCode(1), -1) << "a grid is no barcode";
  EXPECT_EQ(QuillonTools::Barcode(q), "");
  q.recog_detect_objects();
  const Json::Value document = Fetch(q);
  EXPECT_EQ(document[0]["barcode"]["value"].asString(), sheet.truth.numberText);
  ExpectMarksAsWritten(document, sheet.truth);

  // The single boxes leave the judged marks in place.
  Answer_ before;
  QuillonTools::Answers(q, before);
  ExpectBoxesAsWritten(q, sheet.truth);
  Answer_ after;
  QuillonTools::Answers(q, after);
  ASSERT_EQ(after.vecGroups.size(), before.vecGroups.size());
  for (std::size_t g = 0; g < before.vecGroups.size(); ++g)
    EXPECT_EQ(after.vecGroups[g].vecMarks, before.vecGroups[g].vecMarks);

  // A second judgement appends a second set of marks.
  q.recog_detect_objects();
  const Json::Value twice = Fetch(q);
  EXPECT_EQ(twice[0]["choice"][0]["value"].size(), 2 * document[0]["choice"][0]["value"].size());
  q.recog_detach();
}

TEST_F(SheetReadingTest, SingleBoxArgumentsAndThresholds) {
  const sheetgen::Profile clean = *sheetgen::FindProfile("clean");
  TZQuillon q;
  ASSERT_EQ(s_grid->Setup(q, s_grid->json), 0);
  const auto sheet = sheetgen::MakeSheet(s_grid->sheet, s_grid->blank, clean, 9, 0);
  EXPECT_EQ(q.recog_detect_isolatedOption(0, 10, 10, 40, 40, 1), -1) << "nothing attached";
  ASSERT_EQ(s_grid->Attach(q, sheet), 0);
  const sheetgen::BoxTruth *filled = nullptr;
  for (const sheetgen::BoxTruth &box : sheet.truth.pages[0].boxes)
    if (box.expected == 2)
      filled = &box;
  ASSERT_NE(filled, nullptr);
  const auto &r = filled->rect;
  EXPECT_EQ(q.recog_detect_isolatedOption(0, r.left, r.top, r.right, r.bottom, 1), 2);
  EXPECT_EQ(q.recog_detect_isolatedOption(0, r.left, r.top, r.right, r.bottom, 2), -1);
  EXPECT_EQ(q.recog_detect_isolatedOption(2, r.left, r.top, r.right, r.bottom, 1), -1);
  EXPECT_EQ(q.recog_detect_isolatedOption(-1, r.left, r.top, r.right, r.bottom, 1), -1);
  EXPECT_EQ(q.recog_detect_isolatedOption(0, -5, r.top, r.right, r.bottom, 1), -1);
  EXPECT_EQ(q.recog_detect_isolatedOption(0, r.left, r.top, 100000, r.bottom, 1), -1);
  q.recog_Paras(0.995, 0.999); // nothing is that full
  EXPECT_EQ(q.recog_detect_isolatedOption(0, r.left, r.top, r.right, r.bottom, 1), 0);
  q.recog_Paras(0.1, 0.999);
  EXPECT_EQ(q.recog_detect_isolatedOption(0, r.left, r.top, r.right, r.bottom, 1), 1);
  q.recog_detach();
}

TEST_F(SheetReadingTest, WithoutABarcodeMemberNothingIsRead) {
  Json::Value pages;
  Json::Reader().parse(s_code128->json, pages);
  pages[0].removeMember("barcode");
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  TZQuillon q;
  ASSERT_EQ(s_code128->Setup(q, Json::writeString(builder, pages)), 0);
  const auto sheet = sheetgen::MakeSheet(s_code128->sheet, s_code128->blank,
                                         *sheetgen::FindProfile("clean"), 3, 0);
  ASSERT_EQ(s_code128->Attach(q, sheet), 0);
  EXPECT_EQ(q.recog_numberCode(1), -1);
  EXPECT_FALSE(Fetch(q)[0].isMember("barcode"));
  q.recog_detect_objects();
  const Json::Value document = Fetch(q);
  ASSERT_TRUE(document[0].isMember("barcode"));
  EXPECT_TRUE(document[0]["barcode"].isNull());
  q.recog_detach();
}

// Sheets a person reads at a glance, scanned the way that used to defeat the reader: each case
// is one generator setting that reproduces one fault.
struct HardCase {
  const char *name;
  std::function<void(sheetgen::LayoutSpec &)> layout;
  std::vector<std::pair<const char *, double>> profile; // values changed in the base profile
  bool marks = true;                                    // marks and single boxes as written
  const char *base = "clean";
  int sheets = 3;
  unsigned seed = 31;
  int first = 0;       // index of the first sheet
  bool stored = false; // scans go through the JPEG files a corpus stores
  // The exam number may be left unread (the operator types it) on fewer than half the sheets, but
  // never read otherwise.
  bool numberMayBeUnread = false;
};

void PrintTo(const HardCase &c, std::ostream *out) { *out << c.name; }

// A scan as a corpus stores it and the recognizer then reads it back.
cv::Mat Stored(const cv::Mat &scan, int jpegQuality) {
  if (jpegQuality <= 0)
    return scan;
  std::vector<uchar> bytes;
  cv::imencode(".jpg", scan, bytes, {cv::IMWRITE_JPEG_QUALITY, jpegQuality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

// The sheet's scans as a corpus stores them and the recognizer then reads them back.
std::array<cv::Mat, 2> StoredScans(const sheetgen::GeneratedSheet &sheet) {
  std::array<cv::Mat, 2> scans;
  for (int k = 0; k < 2; ++k)
    scans[k] = Stored(sheet.scans[k], sheet.truth.scans[k].jpegQuality);
  return scans;
}

// The base profile with the values changed.
sheetgen::Profile ProfileWith(const char *base,
                              const std::vector<std::pair<const char *, double>> &values) {
  sheetgen::Profile profile = *sheetgen::FindProfile(base);
  for (const auto &[name, value] : values)
    sheetgen::SetProfileValue(profile, name, value);
  return profile;
}

// A recognizer set up on a generated layout's blank pages, reading its title as generated.
struct ReaderOnTemplate {
  explicit ReaderOnTemplate(const sheetgen::LayoutSpec &layout)
      : generated(layout), front(generated.blank[0]), back(generated.blank[1]) {
    tarnis::SetTextReader(std::make_unique<FixedTitleReader>(generated.title));
    const IMAGE_INFO images[2] = {front.info, back.info};
    setup = q.config_setup(generated.json, 2, images);
  }
  ~ReaderOnTemplate() { tarnis::SetTextReader(nullptr); }
  ReaderOnTemplate(const ReaderOnTemplate &) = delete;
  ReaderOnTemplate &operator=(const ReaderOnTemplate &) = delete;

  GeneratedTemplate generated;
  PageBuffer front;
  PageBuffer back;
  TZQuillon q;
  int setup = -1;
};

class HardScanTest : public ::testing::TestWithParam<HardCase> {};

TEST_P(HardScanTest, TheSheetIsReadAsWritten) {
  const HardCase &c = GetParam();
  sheetgen::LayoutSpec layout;
  c.layout(layout);
  ReaderOnTemplate reader(layout);
  ASSERT_EQ(reader.setup, 0);
  TZQuillon &q = reader.q;
  const sheetgen::Profile profile = ProfileWith(c.base, c.profile);
  int unread = 0;
  for (int i = c.first; i < c.first + c.sheets; ++i) {
    const auto sheet =
        sheetgen::MakeSheet(reader.generated.sheet, reader.generated.blank, profile, c.seed, i);
    SCOPED_TRACE("sheet " + sheet.truth.id);
    const std::array<cv::Mat, 2> pages = c.stored ? StoredScans(sheet) : sheet.scans;
    PageBuffer a(pages[0]);
    PageBuffer b(pages[1]);
    const IMAGE_INFO scans[2] = {a.info, b.info};
    ASSERT_EQ(q.recog_attach(2, scans, -1, -1, -1, -1), sheet.truth.attach);
    q.recog_numberCode(0);
    q.recog_detect_objects();
    const Json::Value document = Fetch(q);
    const std::string number = document[0]["barcode"]["value"].asString();
    if (c.numberMayBeUnread && number.empty() && !sheet.truth.numberText.empty())
      ++unread;
    else
      EXPECT_EQ(number, sheet.truth.numberText);
    if (c.marks) {
      ExpectMarksAsWritten(document, sheet.truth);
      ExpectBoxesAsWritten(q, sheet.truth);
    }
    q.recog_detach();
  }
  EXPECT_LT(2 * unread, c.sheets) << "numbers left unread";
}

void Builtin(sheetgen::LayoutSpec &layout, const char *name) {
  layout = *sheetgen::BuiltinLayout(name);
}

// About 1 % of the bubbles filled: three questions answered, the number grid left empty.
const std::vector<std::pair<const char *, double>> kNearlyEmpty = {
    {"sparseSheet", 1.0}, {"sparseShare", 0.01}, {"emptyGrid", 1.0}};

// An A3 150-dpi sheet whose exam number is a printed label of letters and digits, scanned hard,
// blurred by one to two pixels, stored at JPEG quality 40 and fed upside down.
void LabelSheet(sheetgen::LayoutSpec &layout) {
  Builtin(layout, "a3-wide");
  layout.examNumber = sheetgen::ExamNumberKind::Code128;
  layout.examDigits = 5;
  layout.examPrefix = "KS26H-";
}

const std::vector<std::pair<const char *, double>> kBlurredLabel = {
    {"jpegQualityMin", 40}, {"jpegQualityMax", 40}, {"halfTurn", 1.0},
    {"quarterTurn", 0.0},   {"blurMin", 0.9},       {"blurMax", 1.8}};

INSTANTIATE_TEST_SUITE_P(
    Faults, HardScanTest,
    testing::Values(
        // Anchors 9 mm from the edge of an A3 page at 150 dpi (their crops hold paper above
        // them), scanned 2.5 % large and askew: the scoring windows reach past the scan.
        HardCase{"AnchorsAtTheScansEdge",
                 [](sheetgen::LayoutSpec &l) {
                   Builtin(l, "a3-wide");
                   l.anchorInsetMm = 9.0;
                 },
                 {{"scaleOffset", 0.025}, {"skewDegrees", 2.0}, {"placementLimit", 50.0}},
                 true,
                 "clean",
                 6},
        // Two anchors on each page, scanned 2 degrees askew.
        HardCase{
            "TwoAnchorsOfASkewedPage",
            [](sheetgen::LayoutSpec &l) {
              Builtin(l, "a4-200");
              l.frontAnchors = {sheetgen::AnchorPlace::TopLeft, sheetgen::AnchorPlace::BottomRight};
              l.backAnchors = {sheetgen::AnchorPlace::TopRight, sheetgen::AnchorPlace::BottomLeft};
            },
            {{"skewDegrees", 2.0}}},
        // One anchor on the front, scanned 2 degrees askew: the title is the second point.
        HardCase{"OneAnchorOfASkewedPage",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200-sparse"); },
                 {{"skewDegrees", 2.0}}},
        // A shadow's edge across a number grid filled in light pencil: the shaded empty cells
        // are darker than the pencil in full light.
        HardCase{"APencilNumberGridUnderAShadowsEdge",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 {{"pencilSheet", 1.0}, {"shadow", 1.0}},
                 true,
                 "typical",
                 3,
                 81,
                 5,
                 true},
        HardCase{"APencilNumberGridUnderAShadowsEdgeAt150Dpi",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 {{"pencilSheet", 1.0}, {"shadow", 1.0}},
                 true,
                 "typical",
                 1,
                 81,
                 5,
                 true},
        HardCase{"APencilNumberGridUnderAShadowsEdgeAt80Dpi",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 {{"pencilSheet", 1.0}, {"shadow", 1.0}},
                 true,
                 "typical",
                 1,
                 81,
                 5,
                 true},
        // A deep shadow (x 0.5 to 0.65) whose edge crosses an 80-dpi grid filled in light pencil,
        // from any side: the cells in full light beside it gave no digit, and a shorter number.
        // Only the number is asked here.
        HardCase{"ADeepShadowsEdgeAcrossANumberGrid",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 {{"pencilSheet", 1.0}, {"gridShadow", 1.0}},
                 false,
                 "clean",
                 8,
                 63,
                 0,
                 false,
                 true},
        // The same shadow's edge running down a column (or along a row) of light pencil on small
        // bubbles, clean and scanned, and on 150-dpi boxes: the column was lit beyond its paper,
        // its pencil measured as empty and the number read a digit short.
        HardCase{"ADeepShadowsEdgeAlongANumberGridColumn",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 {{"pencilSheet", 1.0}, {"gridShadow", 1.0}},
                 false,
                 "clean",
                 8,
                 67,
                 2,
                 false,
                 true},
        HardCase{"AScannedDeepShadowsEdgeAlongANumberGridColumn",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 {{"pencilSheet", 1.0}, {"gridShadow", 1.0}},
                 false,
                 "typical",
                 1,
                 68,
                 4,
                 true,
                 true},
        HardCase{"ADeepShadowsEdgeAlongANumberGridColumnAt150Dpi",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 {{"pencilSheet", 1.0}, {"gridShadow", 1.0}},
                 false,
                 "clean",
                 1,
                 64,
                 19,
                 false,
                 true},
        // An empty column of a 150-dpi number grid between filled ones.
        HardCase{"AnEmptyNumberGridColumn",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 {{"emptyGridColumn", 1.0}}},
        // Paper at grey 215 to 220 with the light falling off by up to 16 %.
        HardCase{"DarkPaperWithFallingLight",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 {{"paperToneMin", 0.27}, {"paperTone", 0.3}, {"gradient", 0.16}}},
        // A Code 128 at 150 dpi, blurred by about a pixel and stored as JPEG at quality 40.
        HardCase{"ABlurredLowResolutionBarcode",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                 {{"blurMin", 0.9},
                  {"blurMax", 1.1},
                  {"otherDpi", 0.0},
                  {"jpegQualityMin", 40},
                  {"jpegQualityMax", 40}},
                 false,
                 "typical"},
        // The same Code 128 blurred by a pixel and a half: the sharpened reads must agree.
        HardCase{"AHeavilyBlurredLowResolutionBarcode",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                 {{"blurMin", 1.4},
                  {"blurMax", 1.5},
                  {"otherDpi", 0.0},
                  {"jpegQualityMin", 40},
                  {"jpegQualityMax", 40}},
                 false,
                 "typical",
                 4},
        // A QR code of 0.5 mm modules scanned at 150 dpi and blurred by a pixel and more.
        HardCase{"ABlurredLowResolutionQrCode",
                 [](sheetgen::LayoutSpec &l) {
                   Builtin(l, "a4-150");
                   l.examNumber = sheetgen::ExamNumberKind::QrCode;
                 },
                 {{"blurMin", 1.2},
                  {"blurMax", 1.5},
                  {"otherDpi", 0.0},
                  {"jpegQualityMin", 50},
                  {"jpegQualityMax", 50}},
                 false,
                 "typical",
                 4},
        // A blurred Code 128 whose sharpened remains zbar took for an interleaved 2 of 5
        // ("32223827"): the read without a check character needs a second one to agree.
        HardCase{"ACode128ThatLooksLikeAnotherCodeWhenSharpened",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                 {{"blurMin", 1.1}, {"blurMax", 1.8}, {"otherDpi", 0.0}},
                 false,
                 "hard",
                 1,
                 23,
                 105,
                 true},
        // A Code 128 label of letters and digits on an A3 sheet at 150 dpi, blurred, stored as
        // JPEG at quality 40 and turned half round. zbar read "KS26H-75231" on a few lines as
        // "K&2(H#75231", whose check character passes too; most lines read the label.
        HardCase{"ALabelReadTwoWays", LabelSheet, kBlurredLabel, false, "hard", 1, 11, 22, true},
        // The same label read on a few lines as "K&2(<-43374" and on no line as itself.
        HardCase{"ALabelMisreadOnItsFewReadLines", LabelSheet, kBlurredLabel, false, "hard", 1, 12,
                 119, true},
        // An interleaved 2 of 5 ("67729398") read on one line of a blurred label.
        HardCase{"ALabelWithAnotherCodeOnOneLine", LabelSheet, kBlurredLabel, false, "hard", 1, 11,
                 130, true},
        // A handful of questions answered out of sixty.
        HardCase{"ASparselyAnsweredSheet",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 {{"sparseSheet", 1.0}}},
        // A digital sheet at 80 dpi: bubbles 11 pixels across, their letters printed inside in
        // grey strokes that alone make jumps in darkness larger than the least split.
        HardCase{"ALowResolutionDigitalSheet",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 {}},
        HardCase{"AScannedLowResolutionDigitalSheet",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 {},
                 true,
                 "typical",
                 4},
        // The same with 1 % of its bubbles filled and the number grid left empty.
        HardCase{"ANearlyEmptyLowResolutionDigitalSheet",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); }, kNearlyEmpty},
        HardCase{"AScannedNearlyEmptyLowResolutionDigitalSheet",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); }, kNearlyEmpty,
                 true, "typical", 4}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// Pencil pressed so lightly that a person still reads it and the box darkens only to 0.8 to 0.9 of
// its empty grey, as dirt may: ovals of half to a whole bubble, up to 45 % of a box aside; and a
// sheet answered in very light pencil (0.765 of the paper's grey) with one letter taking most of
// its answers, so that the page's empty boxes of that position are mostly marks, on bubbles of
// 200 and 150 dpi. Each is a mark.
INSTANTIATE_TEST_SUITE_P(
    LightPencil, HardScanTest,
    testing::Values(HardCase{"AVeryLightPencilFavouringOneLetter",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                             {{"pencilSheet", 1.0}, {"pencilShare", 0.765}, {"oneLetter", 1.0}}},
                    HardCase{"AVeryLightPencilFavouringOneLetterAt150Dpi",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                             {{"pencilSheet", 1.0}, {"pencilShare", 0.765}, {"oneLetter", 1.0}},
                             true,
                             "clean",
                             3}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// Dirt a candidate's hand leaves on questions left unanswered, faint and grainy as a light
// shading: graphite dragged across a row, what an eraser leaves of a fill, a thumbprint of dirty
// skin whose ridges darken a box and the paper around it alike, an ink stamp, on sheets answering
// three questions or none, on bubbles wide and small, at 200 and 150 dpi. On small bubbles, dirt
// smudges. None of it is an answer.
const std::vector<std::pair<const char *, double>> kThreeAnswers = {{"sparseSheet", 1.0},
                                                                    {"sparseShare", 0.01}};

const std::vector<std::pair<const char *, double>> kSoiledBlank = {
    {"blankSheet", 1.0}, {"handSmear", 0.3}, {"erasedFill", 0.3}, {"thumbprint", 0.1}};

const std::vector<std::pair<const char *, double>> kSoiledAnswers = {{"sparseSheet", 1.0},
                                                                     {"sparseShare", 0.05},
                                                                     {"handSmear", 0.3},
                                                                     {"erasedFill", 0.3},
                                                                     {"thumbprint", 0.1}};

const std::vector<std::pair<const char *, double>> kHeavyFills = {{"heavySheet", 1.0}};

const std::vector<std::pair<const char *, double>> kSoiledPencilPage = {
    {"pencilSheet", 1.0}, {"sparseSheet", 1.0}, {"sparseShare", 0.1},
    {"handSmear", 0.3},   {"erasedFill", 0.3},  {"thumbprint", 0.1}};

std::vector<std::pair<const char *, double>>
With(std::vector<std::pair<const char *, double>> values,
     std::initializer_list<std::pair<const char *, double>> more) {
  values.insert(values.end(), more);
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Soiling, HardScanTest,
    testing::Values(
        HardCase{"GraphiteDraggedAcrossRows", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 With(kThreeAnswers, {{"handSmear", 0.5}}), true, "clean", 2, 62},
        HardCase{"WhatAnEraserLeaves", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 With(kThreeAnswers, {{"erasedFill", 0.5}}), true, "clean", 3, 62},
        HardCase{"Thumbprints", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 With(kThreeAnswers, {{"thumbprint", 0.3}}), true, "clean", 2, 7},
        HardCase{"ABlankSheetWithResidueAndThumbprints",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); }, kSoiledBlank, true, "clean",
                 2, 7, 2},
        HardCase{"ABlankSheetSmearedAcrossItsRows",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 {{"blankSheet", 1.0}, {"handSmear", 0.5}},
                 true,
                 "clean",
                 2,
                 62},
        HardCase{"SmudgesOnSmallBubbles",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 With(kThreeAnswers, {{"smudges", 0.3}}), true, "typical", 2, 64, 8},
        HardCase{"ThumbprintsAt150Dpi", [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 With(kThreeAnswers, {{"thumbprint", 0.3}}), true, "clean", 2, 7},
        HardCase{"ABlankSheetAt150DpiWithResidueAndThumbprints",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); }, kSoiledBlank, true,
                 "clean", 2, 7, 1},
        HardCase{"ABlankSheetOfSmallBubblesWithResidueAndThumbprints",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); }, kSoiledBlank,
                 true, "clean", 2, 7},
        // Residue and graphite rubbed over boxes of an absent candidate's sheet and past them,
        // one box darkened a third, another holding an eraser's flecks as strokes.
        HardCase{"ABlankSheetAt150DpiRubbedPastItsBubbles",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); }, kSoiledBlank, true,
                 "clean", 1, 8},
        // A box or two of an absent candidate's sheet greyed as a light fill greys one: only the
        // page, holding nothing else, tells it from a mark.
        HardCase{"ABlankSheetGreyedOnABox", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 kSoiledBlank, true, "clean", 1, 7, 5},
        HardCase{"ABlankSheetOfSmallBubblesGreyedOnABox",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); }, kSoiledBlank,
                 true, "clean", 2, 7, 2},
        // A page answered once or twice, in pencil as light as that grey: its grain is pencil's.
        HardCase{"ALightPencilAnswerAloneOnItsPage",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-300"); }, kSoiledPencilPage, true,
                 "typical", 1, 7, 3},
        // On a page answered in light pencil, whose marks are no darker than dirt, what an eraser
        // leaves of a fill greys an unanswered box by half to two thirds of their darkening: it
        // alone on the page holds neither pencil's grain nor its strokes.
        HardCase{"ResidueOnAPageAnsweredInLightPencil",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200-red"); }, kSoiledPencilPage, true,
                 "typical", 1, 7, 1, true},
        HardCase{"ResidueOnAPageAnsweredInLightPencilAt150Dpi",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); }, kSoiledPencilPage, true,
                 "typical", 1, 7, 2, true},
        // A thumbprint greys one small bubble of a page answered in dark marks, by a fifth to a
        // third of their darkening, with neither pencil's grain nor its strokes.
        HardCase{"AThumbprintFarLighterThanThePagesMarks",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 With(kThreeAnswers, {{"thumbprint", 0.3}}), true, "clean", 2, 7, 4},
        // An answer rubbed out beside the one the candidate kept: a smooth grey a fifth to a third
        // darker than the paper, less than half as dark as the page's marks. A light pencil mark
        // beside an answer keeps its grain and is read (the typical profile's other cases).
        HardCase{"AnAnswerRubbedOutBesideTheKeptOne",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-300"); },
                 {{"smear", 1.0}},
                 true,
                 "typical",
                 1,
                 7,
                 2,
                 true},
        HardCase{"AnAnswerRubbedOutHereAndThere",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 {{"smear", 0.15}},
                 true,
                 "typical",
                 1,
                 7,
                 2,
                 true},
        // At 80 dpi an eraser's flecks darken a bubble as much as light pencil does; the residue
        // greys the whole bubble, pencil leaves paper between its strokes.
        HardCase{"WhatAnEraserLeavesOnSmallBubbles",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 With(kThreeAnswers, {{"erasedFill", 0.5}}), true, "clean", 4, 7},
        // A grey stamp's rings and word cross bubbles and the paper between them alike, darkening
        // a box as much as a tick, and with lines in it as a tick has.
        HardCase{"InkStamps", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 4, 7, 2},
        HardCase{"InkStampsOnABackPage", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200-back"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 7, 2},
        // At 150 dpi a stamp's word and rings together darken a box past the dirt bound, and its
        // ink beside the box's outline is taken for the print's own spread.
        HardCase{"InkStampsAt150Dpi", [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 7},
        // A letter of the stamp's word in a box, joined to none of the stamp's ink around it.
        HardCase{"AStampsWordBetweenItsRings",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 7, 3},
        // A letter of the stamp's word under a box, the ring through the box beside it.
        HardCase{"AStampsRingThroughTheBoxBeside",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 7, 5},
        HardCase{"AStampsRingThroughTheSmallBubbleBeside",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 7, 2},
        HardCase{"InkStampsOnAnA4SheetAt150Dpi",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 7, 2}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// One or two boxes of a page answered in dark marks, greyed by a quarter to a third of their
// darkening and grained like pencil, whose grey runs on onto the paper on two sides: a thumbprint's
// ridges, graphite, a residue's flecks. On small bubbles, whose whole the blur greys with dirt, by
// nearly two fifths. A light mark whose paper is darkened by the overflow of a heavy fill beside
// it is still a mark: that paper is darker than the box.
INSTANTIATE_TEST_SUITE_P(
    DirtRunningOn, HardScanTest,
    testing::Values(HardCase{"AThumbprintRunningOnPastTheBubble",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); }, kSoiledAnswers,
                             true, "typical", 1, 7, 3, true},
                    HardCase{"TwoGreyedOvalBubblesOnAPageOfDarkMarks",
                             [](sheetgen::LayoutSpec &l) {
                               Builtin(l, "a4-200-red");
                               l = sheetgen::WithBubbleShape(l, sheetgen::BubbleShape::Oval);
                             },
                             kSoiledAnswers, true, "typical", 1, 7, 4, true},
                    HardCase{"AThumbprintRunningOnPastASmallBubble",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                             kSoiledAnswers, true, "typical", 1, 8, 0, true},
                    HardCase{"ALightMarkAboveAHeavyFill",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                             kHeavyFills, true, "typical", 1, 7, 1, true}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// A heavy fill runs over from the row above or below onto small bubbles, greying the half towards
// it as much as half the page's marks; the bubble's other half stays paper. A light mark beside a
// heavy fill keeps its grey through the whole bubble and stays a mark.
INSTANTIATE_TEST_SUITE_P(
    FillsRunOver, HardScanTest,
    testing::Values(HardCase{"OntoASmallBubbleOfAHardScan",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                             kHeavyFills, true, "hard", 1, 9, 5, true},
                    HardCase{"OntoASmallBubbleOfATypicalScan",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                             kHeavyFills, true, "typical", 1, 7, 4, true}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// A light mark high in its small bubble, right under a heavy fill of the question above: its far
// half is nearly paper, as under a fill run over, but the paper between them stays lighter than a
// fill. The sheet's other faint shadings may go unread; this mark may not.
TEST(FillsRunOver, ALightMarkHighInItsBubbleUnderAHeavyFillStaysAMark) {
  sheetgen::LayoutSpec layout;
  Builtin(layout, "letter-80-digital");
  ReaderOnTemplate reader(layout);
  ASSERT_EQ(reader.setup, 0);
  TZQuillon &q = reader.q;
  const sheetgen::Profile profile =
      ProfileWith("typical", {{"lightMark", 0.3}, {"faintShading", 0.2}, {"erasedResidue", 0.2}});
  const auto sheet =
      sheetgen::MakeSheet(reader.generated.sheet, reader.generated.blank, profile, 11, 6);
  const std::array<cv::Mat, 2> pages = StoredScans(sheet);
  PageBuffer a(pages[0]);
  PageBuffer b(pages[1]);
  const IMAGE_INFO scans[2] = {a.info, b.info};
  ASSERT_EQ(q.recog_attach(2, scans, -1, -1, -1, -1), 0);
  q.recog_detect_objects();
  const Json::Value document = Fetch(q);
  const auto &questions = sheet.truth.pages[0].questions;
  const auto second = std::find_if(questions.begin(), questions.end(),
                                   [](const auto &question) { return question.index == 2; });
  ASSERT_NE(second, questions.end());
  ASSERT_EQ(second->options[0].mark, 2);
  const auto k = static_cast<Json::ArrayIndex>(second - questions.begin());
  EXPECT_EQ(document[0]["choice"][k]["value"][0].asInt(), 2);
  q.recog_detach();
}

void RoundBubbles(sheetgen::LayoutSpec &l, const char *name) {
  Builtin(l, name);
  l = sheetgen::WithBubbleShape(l, sheetgen::BubbleShape::Round);
}

void RoundBubblesAt200Dpi(sheetgen::LayoutSpec &l) { RoundBubbles(l, "a4-200"); }

// On round bubbles at 200 dpi the letter B outweighs the bubble's paper, so a box over it keeps
// its commonest grey whatever greys it: an eraser's residue with flecks as strokes on B is not a
// tick on paper. A page answered in pencil.
INSTANTIATE_TEST_SUITE_P(
    HeavyLetters, HardScanTest,
    testing::Values(HardCase{"ResidueOnThreeRoundBubblesHeavyLetters", RoundBubblesAt200Dpi,
                             With(kSoiledAnswers, {{"pencilSheet", 1.0}}), true, "typical", 1, 8, 3,
                             true},
                    HardCase{"ResidueOnARoundBubblesHeavyLetter", RoundBubblesAt200Dpi,
                             With(kSoiledAnswers, {{"pencilSheet", 1.0}}), true, "typical", 1, 7, 1,
                             true}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// A thumbprint over what an eraser left of a fill on a round bubble of a page answered in pencil:
// the residue greys the box to half the page's marks, the ridges the paper on two of its sides by
// a few hundredths, too few of their pixels dark enough to count as dirt beside it.
INSTANTIATE_TEST_SUITE_P(
    ThumbprintsOverResidue, HardScanTest,
    testing::Values(
        HardCase{"OnRoundBubblesAt200Dpi", RoundBubblesAt200Dpi,
                 With(kSoiledAnswers, {{"pencilSheet", 1.0}}), true, "typical", 1, 7, 4, true},
        HardCase{"OnRoundBubblesAt150Dpi",
                 [](sheetgen::LayoutSpec &l) { RoundBubbles(l, "a3-wide"); },
                 With(kSoiledAnswers, {{"pencilSheet", 1.0}}), true, "typical", 1, 7, 3, true},
        HardCase{"OnRoundBubblesPrintedInRed",
                 [](sheetgen::LayoutSpec &l) { RoundBubbles(l, "a4-200-red"); },
                 With(kSoiledAnswers, {{"pencilSheet", 1.0}}), true, "typical", 1, 8, 3, true}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// On small round bubbles of a page answered in pencil, what an eraser left of a fill, or a
// thumbprint, greys a bubble by half to three fifths of the page's marks, pencil-grained as a faint
// shading is: at 80 dpi the blur spreads it through the whole bubble.
const std::vector<std::pair<const char *, double>> kSparsePencilPage = {
    {"pencilSheet", 1.0}, {"sparseSheet", 1.0}, {"sparseShare", 0.05}};

void SmallRoundBubbles(sheetgen::LayoutSpec &l) { RoundBubbles(l, "letter-80-digital"); }

INSTANTIATE_TEST_SUITE_P(DirtOnSmallBubbles, HardScanTest,
                         testing::Values(HardCase{"WhatAnEraserLeft", SmallRoundBubbles,
                                                  With(kSparsePencilPage, {{"erasedFill", 0.3}}),
                                                  true, "typical", 2, 8, 3, true},
                                         HardCase{"AThumbprint", SmallRoundBubbles,
                                                  With(kSparsePencilPage, {{"thumbprint", 0.1}}),
                                                  true, "typical", 1, 8, 5, true}),
                         [](const testing::TestParamInfo<HardCase> &info) {
                           return std::string(info.param.name);
                         });

// Where two stamps overlap, their rings and words darken an empty box by half.
INSTANTIATE_TEST_SUITE_P(
    OverlappingStamps, HardScanTest,
    testing::Values(HardCase{"TwoStampsThroughOneBox",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                             With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 8, 3},
                    HardCase{"TwoStampsThroughOneBoxOfAnA3Sheet",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                             With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 8, 3},
                    HardCase{"TwoStampsThroughOneSmallBubble",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                             With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 7, 5}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// The scanner's blur and a stamp's unevenly taken ink break its rings into pieces a few pixels
// apart and leave stretches of them faint, as they break a thumbprint's ridges and a smear's
// streaks on a blank A3 sheet: none of it is an answer. A light mark beside a heavy fill that runs
// into the paper stays a mark.
const std::vector<std::pair<const char *, double>> kStampedAnswers = {
    {"sparseSheet", 1.0}, {"sparseShare", 0.05}, {"inkStamp", 0.05}};

INSTANTIATE_TEST_SUITE_P(
    BrokenStampRings, HardScanTest,
    testing::Values(
        HardCase{"OnAHardA3Scan", [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 kStampedAnswers, true, "hard", 3, 7, 0, true},
        HardCase{"FaintOnAHard150DpiScan", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                 kStampedAnswers, true, "hard", 1, 7, 2, true},
        HardCase{"FaintOnAHard200DpiScan", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 kStampedAnswers, true, "hard", 1, 7, 0, true},
        HardCase{"FaintOnAHardScanPrintedInRed",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200-red"); }, kStampedAnswers, true,
                 "hard", 1, 7, 1, true},
        HardCase{"OnAHard150DpiScan", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                 kStampedAnswers, true, "hard", 1, 8, 2, true},
        HardCase{"OnAHard200DpiScan", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                 kStampedAnswers, true, "hard", 1, 8, 3, true},
        HardCase{"OverSmallBubbles",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                 With(kThreeAnswers, {{"inkStamp", 0.05}}), true, "clean", 1, 8, 1, true},
        HardCase{"OnASoiledBlankA3Sheet", [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); },
                 kSoiledBlank, true, "clean", 1, 7, 0, true},
        HardCase{"OnAnotherSoiledBlankA3Sheet",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); }, kSoiledBlank, true,
                 "clean", 1, 8, 2, true},
        HardCase{"BesideHeavyFills", [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); },
                 kHeavyFills, true, "typical", 2, 7, 2, true},
        // Under the blur of a hard scan a stamp's ring and word together grey a box a third or
        // more, as a light fill would, and its ink runs on through the paper around.
        HardCase{"GreyingABoxPastDirtOnAHardA3Scan",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a3-wide"); }, kStampedAnswers, true,
                 "hard", 2, 7, 3, true},
        HardCase{"GreyingABoxPastDirtOnAHardBackPage",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200-back"); }, kStampedAnswers, true,
                 "hard", 1, 8, 5, true},
        HardCase{"GreyingABoxPastDirtOnAHard150DpiScan",
                 [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-150"); }, kStampedAnswers, true,
                 "hard", 1, 7, 1, true}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// One case of a kind for every built-in layout, named "<layout>_<kind>".
struct LayoutCaseKind {
  const char *suffix;
  std::vector<std::pair<const char *, double>> profile;
  const char *base = "clean";
  int sheets = 2;
};

std::vector<HardCase> EveryLayout(const std::vector<LayoutCaseKind> &kinds) {
  // The cases keep pointers to their names.
  static std::vector<std::unique_ptr<std::string>> names;
  std::vector<HardCase> cases;
  for (const std::string &layout : sheetgen::BuiltinLayoutNames())
    for (const LayoutCaseKind &kind : kinds) {
      std::string name = layout + "_" + kind.suffix;
      std::replace(name.begin(), name.end(), '-', '_');
      names.push_back(std::make_unique<std::string>(std::move(name)));
      cases.push_back(HardCase{names.back()->c_str(),
                               [layout](sheetgen::LayoutSpec &l) { Builtin(l, layout.c_str()); },
                               kind.profile, true, kind.base, kind.sheets});
    }
  return cases;
}

// Questions with every option filled, or every option but one, on every built-in layout: the
// largest jump in darkness can lie between two filled boxes, and on a page filled throughout
// the palest boxes are ink, not paper. Light pencil leaves the printed letters showing.
INSTANTIATE_TEST_SUITE_P(
    FilledQuestions, HardScanTest,
    testing::ValuesIn(EveryLayout({
        {"someFilled", {{"fullQuestion", 0.25}, {"allButOneQuestion", 0.25}}},
        {"everyQuestionFilled", {{"fullQuestion", 1.0}}},
        {"mostQuestionsFilled", {{"fullQuestion", 0.85}}},
        {"pencilFilled", {{"pencilSheet", 1.0}, {"fullQuestion", 0.3}, {"allButOneQuestion", 0.3}}},
    })),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// A handful of questions answered in light pencil, the number grid filled in with it as well:
// each fill is a mark, though the page's boxes are nearly all empty and a fill darkens its
// bubble less than a bold printed letter does.
const std::vector<std::pair<const char *, double>> kSparsePencil = {
    {"pencilSheet", 1.0}, {"sparseSheet", 1.0}, {"sparseShare", 0.05},
    {"lightMark", 0.0},   {"partialMark", 0.0}, {"erasedResidue", 0.0}};

INSTANTIATE_TEST_SUITE_P(SparsePencil, HardScanTest,
                         testing::ValuesIn(EveryLayout({
                             {"clean", kSparsePencil, "clean", 3},
                             {"typical", kSparsePencil, "typical", 4},
                         })),
                         [](const testing::TestParamInfo<HardCase> &info) {
                           return std::string(info.param.name);
                         });

// What scanners and paper add that no person reads as a mark, on every built-in layout, clean and
// typical: a shadow band along an edge, dust streaks along the feed (half of them down a column of
// options), dirt smudges and specks over empty options (or a smudge on every one), the other side
// showing through. Every empty bubble stays empty.
INSTANTIATE_TEST_SUITE_P(Artifacts, HardScanTest,
                         testing::ValuesIn(EveryLayout({
                             {"shadow", {{"shadow", 1.0}}, "clean", 8},
                             {"typicalShadow", {{"shadow", 1.0}}, "typical", 8},
                             {"streaks", {{"streaks", 1.0}}, "clean", 2},
                             {"typicalStreaks", {{"streaks", 1.0}}, "typical", 3},
                             {"dirt", {{"smudges", 0.15}, {"specks", 0.15}}, "clean", 2},
                             {"typicalDirt", {{"smudges", 0.15}, {"specks", 0.15}}, "typical", 3},
                             {"smudgedThroughout", {{"smudges", 1.0}}, "typical", 3},
                             {"showThrough", {{"showThrough", 1.0}}, "clean", 2},
                             {"typicalShowThrough", {{"showThrough", 1.0}}, "typical", 3},
                         })),
                         [](const testing::TestParamInfo<HardCase> &info) {
                           return std::string(info.param.name);
                         });

// Deep shadows, their paper at 0.40 to 0.52 of the page's, with a soft or a hard edge: over the
// left options, a band across the page away from the anchors, the top quarter. Their paper and
// print show at a lower level, marks darker still: the sheet is read as in full light, with no
// empty bubble marked and no block seen.
const std::vector<std::pair<const char *, double>>
DeepShadow(double edge, double start, double share, double factor, double softMm = 8.0) {
  return {{"shadow", 1.0},        {"shadowEdge", edge},     {"shadowStart", start},
          {"shadowShare", share}, {"shadowFactor", factor}, {"shadowSoftMm", softMm}};
}

INSTANTIATE_TEST_SUITE_P(
    DeepShadows, HardScanTest,
    testing::Values(HardCase{"HalfLightOverTheLeftOptions",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                             DeepShadow(1, 0, 0.3, 0.5), true, "clean", 2, 61},
                    HardCase{"HalfLightWithAHardEdge",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                             DeepShadow(1, 0, 0.3, 0.52, 0.1), true, "clean", 2, 61},
                    HardCase{"ADeepShadowOverTheLeftOptions",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                             DeepShadow(1, 0, 0.3, 0.4), true, "clean", 2, 61},
                    HardCase{"ADeepShadowOverSmallBubbles",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "letter-80-digital"); },
                             DeepShadow(1, 0, 0.3, 0.4), true, "clean", 2, 61},
                    HardCase{"ADeepShadowBandAcrossThePage",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                             DeepShadow(2, 0.4, 0.25, 0.44), true, "clean", 2, 61},
                    HardCase{"ADeepShadowOverTheTopQuarter",
                             [](sheetgen::LayoutSpec &l) { Builtin(l, "a4-200"); },
                             DeepShadow(2, 0, 0.25, 0.44), true, "clean", 2, 61}),
    [](const testing::TestParamInfo<HardCase> &info) { return std::string(info.param.name); });

// A fold pressed flat (grey x 0.72 at its line, a Gaussian of sigma 3 pixels) or a 2-pixel line
// of grey 80 across the front through a row of options, on every built-in layout, clean and
// typical: it darkens paper, print and marks alike. No empty bubble along it is a mark, and every
// mark it crosses still is.
INSTANTIATE_TEST_SUITE_P(LinesAcross, HardScanTest,
                         testing::ValuesIn(EveryLayout({
                             {"crease", {{"crease", 1.0}}, "clean", 2},
                             {"typicalCrease", {{"crease", 1.0}}, "typical", 3},
                             {"lineAcross", {{"lineAcross", 1.0}}, "clean", 2},
                             {"typicalLineAcross", {{"lineAcross", 1.0}}, "typical", 3},
                         })),
                         [](const testing::TestParamInfo<HardCase> &info) {
                           return std::string(info.param.name);
                         });

// Printers place the print a little off: shifted up to the anchors' search window, 2 % larger or
// smaller and turned, while the template keeps its places; scanned as faintly as the hard
// profile does. Every sheet of the template's own layout still attaches.
class PrintPlacementTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PrintPlacementTest, SheetsOfTheTemplatesLayoutAttach) {
  sheetgen::LayoutSpec layout;
  Builtin(layout, GetParam().c_str());
  const GeneratedTemplate generated(layout);
  sheetgen::Profile profile = *sheetgen::FindProfile("typical");
  for (const auto &[name, value] :
       std::vector<std::pair<const char *, double>>{{"printShiftMm", 6.0},
                                                    {"printScale", 0.02},
                                                    {"printTurnDegrees", 0.5},
                                                    {"paperToneMin", 0.1},
                                                    {"paperTone", 0.15},
                                                    {"gradient", 0.25},
                                                    {"noiseMin", 4.0},
                                                    {"noiseMax", 10.0},
                                                    {"blurMin", 1.0},
                                                    {"blurMax", 1.5},
                                                    {"jpegQualityMin", 35},
                                                    {"jpegQualityMax", 70}})
    sheetgen::SetProfileValue(profile, name, value);
  tarnis::SetTextReader(std::make_unique<FixedTitleReader>(generated.title));
  PageBuffer front(generated.blank[0]);
  PageBuffer back(generated.blank[1]);
  const IMAGE_INFO images[2] = {front.info, back.info};
  TZQuillon q;
  ASSERT_EQ(q.config_setup(generated.json, 2, images), 0);
  for (int i = 0; i < 4; ++i) {
    const auto sheet = sheetgen::MakeSheet(generated.sheet, generated.blank, profile, 43, i);
    PageBuffer a(Stored(sheet.scans[0], sheet.truth.scans[0].jpegQuality));
    PageBuffer b(Stored(sheet.scans[1], sheet.truth.scans[1].jpegQuality));
    const IMAGE_INFO scans[2] = {a.info, b.info};
    EXPECT_EQ(q.recog_attach(2, scans, -1, -1, -1, -1), sheet.truth.attach)
        << "sheet " << sheet.truth.id;
    q.recog_detach();
  }
  tarnis::SetTextReader(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PrintPlacementTest,
                         testing::ValuesIn(sheetgen::BuiltinLayoutNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

cv::Mat Code128(const std::string &text) {
  const ZXing::BitMatrix bits =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).encode(text, 300, 80);
  cv::Mat image(bits.height() + 40, bits.width() + 40, CV_8UC1, cv::Scalar(235));
  for (int y = 0; y < bits.height(); ++y)
    for (int x = 0; x < bits.width(); ++x)
      if (bits.get(x, y))
        image.at<unsigned char>(y + 20, x + 20) = 30;
  return image;
}

TEST(BarcodeReader, BothReadersReadAPrintedCode) {
  const cv::Mat code = Code128("24001013");
  quillon::BarcodeDecoder zbar;
  quillon::DecodeWithZbar(zbar, code);
  ASSERT_EQ(zbar.vecResults.size(), 1u);
  EXPECT_EQ(zbar.vecResults[0].strText, "24001013");
  EXPECT_EQ(zbar.vecResults[0].strSymbology, "CODE-128");
  quillon::BarcodeDecoder zxing;
  quillon::DecodeWithZxing(zxing, code);
  ASSERT_EQ(zxing.vecResults.size(), 1u);
  EXPECT_EQ(zxing.vecResults[0].strText, "24001013");
  EXPECT_EQ(zxing.vecResults[0].nQuality, 0);
  for (int useZxing : {0, 1}) {
    quillon::BarcodeDecoder retry;
    EXPECT_EQ(quillon::DecodeBarcodeRetry(retry, code, useZxing), 0);
  }
  std::string text;
  EXPECT_TRUE(quillon::ReadBarcodeInBox(code, {0, 0, code.cols - 1, code.rows - 1}, 0, text));
  EXPECT_EQ(text, "24001013");
}

// Every pass of the retry as written out in full: zbar on the grey image and on the opened
// binarisation at each threshold, stopping at the first result.
int DecodeEveryPass(quillon::BarcodeDecoder &decoder, const cv::Mat &grey) {
  cv::Mat binary;
  const int first = static_cast<int>(cv::threshold(grey, binary, 0, 255, cv::THRESH_OTSU));
  for (int d = first; d < 255; d += 20) {
    cv::threshold(grey, binary, d, 255, cv::THRESH_BINARY);
    quillon::DecodeWithZbar(decoder, grey);
    if (decoder.vecResults.empty()) {
      cv::Mat opened;
      cv::morphologyEx(binary, opened, cv::MORPH_OPEN, cv::Mat::ones(3, 3, CV_8U));
      quillon::DecodeWithZbar(decoder, opened);
    }
    if (!decoder.vecResults.empty())
      return 0;
  }
  return -1;
}

// A printed code with light ink, white specks in its bars (which the opening closes) and a black
// block beside it that pulls Otsu's threshold below the ink: some of these only read at a later
// threshold.
cv::Mat SpeckledCode(int ink, int block, int specks, cv::RNG &random) {
  cv::Mat code = Code128("24001013");
  code.setTo(cv::Scalar(ink), code < 100);
  cv::Mat box(code.rows, code.cols + 200, CV_8UC1, cv::Scalar(block));
  code.copyTo(box.colRange(0, code.cols));
  cv::Mat chance(box.size(), CV_8UC1);
  random.fill(chance, cv::RNG::UNIFORM, 0, 100);
  box.setTo(cv::Scalar(255), (chance < specks) & (box == ink));
  return box;
}

// The retry leaves out passes that could only repeat an earlier answer; on such boxes, and on
// blank and one-coloured ones, it must still answer exactly as every pass would.
TEST(BarcodeReader, LeavingOutRepeatedPassesChangesNoAnswer) {
  cv::RNG random(7);
  std::vector<cv::Mat> boxes;
  for (int ink : {100, 120, 140, 160, 180})
    for (int block : {0, 120})
      for (int specks : {10, 20})
        boxes.push_back(SpeckledCode(ink, block, specks, random));
  boxes.emplace_back(90, 200, CV_8UC1, cv::Scalar(240));
  cv::Mat halves(90, 200, CV_8UC1, cv::Scalar(250));
  halves.colRange(0, 100).setTo(cv::Scalar(20));
  boxes.push_back(halves);
  int decoded = 0;
  int decodedLate = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    quillon::BarcodeDecoder quick;
    quillon::BarcodeDecoder full;
    const int expected = DecodeEveryPass(full, boxes[i]);
    EXPECT_EQ(quillon::DecodeBarcodeRetry(quick, boxes[i], 0), expected) << "box " << i;
    ASSERT_EQ(quick.vecResults.size(), full.vecResults.size()) << "box " << i;
    for (std::size_t k = 0; k < full.vecResults.size(); ++k) {
      EXPECT_EQ(quick.vecResults[k].strText, full.vecResults[k].strText);
      EXPECT_EQ(quick.vecResults[k].nQuality, full.vecResults[k].nQuality);
      EXPECT_EQ(quick.vecResults[k].vecPoints, full.vecResults[k].vecPoints);
    }
    quillon::BarcodeDecoder grey;
    quillon::DecodeWithZbar(grey, boxes[i]);
    decoded += expected == 0;
    decodedLate += expected == 0 && grey.vecResults.empty();
  }
  EXPECT_GT(decodedLate, 0) << "some box must need the binarised passes";
  EXPECT_LT(decoded, static_cast<int>(boxes.size()));
}

// Line counts as zbar gave them on blurred labels: a text is taken when it holds a clear majority
// of the lines, and a QR code or one text on many lines settles a read alone.
TEST(BarcodeReader, LinesThatReadDifferentTextsAreTakenByAClearMajority) {
  using Reads = std::vector<quillon::BarcodeResult>;
  const auto code128 = [](const char *text, int lines) {
    return quillon::BarcodeResult{"CODE-128", text, lines, {}};
  };
  struct Case {
    Reads reads;
    std::optional<std::string> majority;
  };
  const Case cases[] = {
      {{code128("K&2(H#75231", 13), code128("KS26H-75231", 40)}, "KS26H-75231"},
      {{code128("K&2(H#81125", 1), code128("KS26H-81125", 7)}, "KS26H-81125"},
      {{code128("K&2(H#44477", 1), code128("KS26H-44477", 4)}, std::nullopt},
      {{code128("K&2(H#33430", 13), code128("KS26H-33430", 8)}, std::nullopt},
      {{code128("K&2(H#62340", 2), code128("KS26H-62340", 1)}, std::nullopt},
      {{code128("A", 6), code128("B", 2), code128("C", 1)}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case &c : cases) {
    quillon::LineVotes votes;
    votes.Add(c.reads);
    EXPECT_EQ(votes.ClearMajority(), c.majority) << testing::PrintToString(c.reads.size());
  }
  quillon::LineVotes split;
  split.Add({code128("K&2(H#75231", 2)});
  split.Add({code128("K&2(H#75231", 3)});
  EXPECT_FALSE(split.Disagree()) << "the same text from two images is one text";
  split.Add({code128("KS26H-75231", 30)});
  EXPECT_EQ(split.ClearMajority(), "KS26H-75231");

  EXPECT_TRUE(quillon::SettledOnManyLines({code128("KS26H-24770", 67)}));
  EXPECT_FALSE(quillon::SettledOnManyLines({code128("K&2(H#75231", 9)}));
  EXPECT_FALSE(
      quillon::SettledOnManyLines({code128("KS26H-75231", 60), code128("K&2(H#75231", 1)}));
  EXPECT_TRUE(quillon::SettledOnManyLines({{"QR-Code", "2407001234", 1, {}}}));
  EXPECT_FALSE(quillon::SettledOnManyLines({}));
}

TEST(BarcodeReader, NothingToReadIsAFailureNotAnException) {
  cv::Mat paper(120, 300, CV_8UC1, cv::Scalar(235));
  cv::randu(paper, 200, 255);
  for (int useZxing : {0, 1}) {
    quillon::BarcodeDecoder decoder;
    EXPECT_EQ(quillon::DecodeBarcodeRetry(decoder, paper, useZxing), -1);
    EXPECT_TRUE(decoder.vecResults.empty());
  }
  std::string text;
  EXPECT_FALSE(quillon::ReadBarcodeInBox(paper, {0, 0, 0, 0}, 1, text)) << "no barcode box";
  EXPECT_FALSE(quillon::ReadPageBarcode(paper, {0, 0, 0, 0}, text));
  quillon::BarcodeDecoder empty;
  EXPECT_EQ(quillon::DecodeBarcodeRetry(empty, cv::Mat(), 1), -1);
  EXPECT_EQ(quillon::ReadBlurredBarcode(paper), std::nullopt) << "specks that are no code";
  EXPECT_EQ(quillon::ReadBlurredBarcode(cv::Mat()), std::nullopt);
}

// A QR code corrects its own errors; a linear code's check character can pass a misread, so
// its text must come twice.
TEST(BarcodeReader, BlurredReadsSettleOnAQrCodeOrTwoEqualLinearTexts) {
  using quillon::BarcodeResult;
  struct Case {
    const char *name;
    std::vector<BarcodeResult> reads;
    std::optional<std::string> settled; // after the last read
    std::size_t settledAt;              // reads taken until it settled
  };
  const Case cases[] = {
      {"one QR code", {{"QR-Code", "2407127717", 1, {}}}, "2407127717", 1},
      {"one Code 128", {{"CODE-128", "240703960", 1, {}}}, std::nullopt, 1},
      {"two different Code 128 texts",
       {{"CODE-128", "230710021591", 1, {}}, {"CODE-128", "240758109", 1, {}}},
       std::nullopt,
       2},
      {"a misread, then the text twice",
       {{"CODE-128", "230710021591", 1, {}},
        {"CODE-128", "240758109", 1, {}},
        {"CODE-128", "240758109", 1, {}}},
       "240758109",
       3},
      {"the same text from two symbologies",
       {{"EAN-13", "240758109", 1, {}}, {"CODE-128", "240758109", 1, {}}},
       "240758109",
       2},
      {"an empty text", {{"QR-Code", "", 1, {}}}, std::nullopt, 1},
  };
  for (const Case &c : cases) {
    quillon::BarcodeAgreement agreement;
    std::optional<std::string> settled;
    std::size_t taken = 0;
    for (const BarcodeResult &read : c.reads) {
      ++taken;
      if ((settled = agreement.Add(read)))
        break;
    }
    EXPECT_EQ(settled, c.settled) << c.name;
    EXPECT_EQ(taken, c.settledAt) << c.name;
  }
}

TEST(BarcodeReader, TheBestResultHasStrictlyHigherQuality) {
  using quillon::BarcodeResult;
  const std::vector<BarcodeResult> tie = {{"A", "first", 5, {}}, {"A", "second", 5, {}}};
  EXPECT_EQ(quillon::BestBarcodeResult(tie)->strText, "first");
  const std::vector<BarcodeResult> better = {{"A", "first", 5, {}}, {"A", "second", 9, {}}};
  EXPECT_EQ(quillon::BestBarcodeResult(better)->strText, "second");
  const std::vector<BarcodeResult> emptyFirst = {{"A", "", 5, {}}, {"A", "second", 9, {}}};
  EXPECT_EQ(quillon::BestBarcodeResult(emptyFirst), nullptr);
}

} // namespace
