// Every printed exam number must decode with zbar: on its own, on the printed sheet and on
// the scans of the profiles that promise a readable barcode.
#include <algorithm>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "barcode_render.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet.h"
#include "test_support.h"

namespace sheetgen {
namespace {

// The whole text must match, so a symbol decoded with a digit missing or added does not count.
bool Contains(const std::vector<std::string> &texts, const std::string &text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(Barcode, PrintedSymbolsDecodeAtEveryResolution) {
  struct Case {
    ExamNumberKind kind;
    int dpi;
    double widthMm;
    double heightMm;
    const char *text;
  };
  const Case cases[] = {
      {ExamNumberKind::Code128, 150, 64, 24, "240700123"},
      {ExamNumberKind::Code128, 200, 64, 24, "24070012345"},
      {ExamNumberKind::Code128, 300, 64, 24, "2407001"},
      {ExamNumberKind::QrCode, 150, 30, 30, "2407001234"},
      {ExamNumberKind::QrCode, 300, 30, 30, "24070012345678"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + c.text);
    const int width = MmToPx(c.widthMm, c.dpi);
    const int height = MmToPx(c.heightMm, c.dpi);
    // The page is 40 pixels larger than the symbol's box each way, which leaves a white margin of
    // 20 on every side. At 150 dpi, 64 mm is about 378 pixels, so that page is about 418 wide.
    cv::Mat page(height + 40, width + 40, CV_8UC3, cv::Scalar(255, 255, 255));
    // Box edges are inclusive, hence the - 1: a width of 378 runs from 20 to 397.
    DrawBarcode(page, {20, 20, 20 + width - 1, 20 + height - 1}, c.kind, c.text, c.dpi);
    EXPECT_TRUE(Contains(test::DecodeAll(page), c.text));
  }
}

TEST(Barcode, RefusesABoxTooSmallForTheSymbol) {
  cv::Mat page(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
  // The box is 51 x 31 pixels. Nine digits in Code 128 take at least 90 modules even when packed
  // in pairs, so not even one pixel per module fits.
  EXPECT_THROW(DrawBarcode(page, {10, 10, 60, 40}, ExamNumberKind::Code128, "240700123", 200),
               std::invalid_argument);
  // A grid is filled in by hand and has no symbol to encode.
  EXPECT_THROW(EncodeSymbol(ExamNumberKind::Grid, "1"), std::invalid_argument);
}

// A label of letters and digits: the prefix leads every sheet's number, survives the description
// and is printed in the symbol.
TEST(Barcode, ALabelPrefixLeadsTheExamNumber) {
  LayoutSpec layout = *BuiltinLayout("a4-150");
  layout.examDigits = 5;
  layout.examPrefix = "KS26H-";
  EXPECT_EQ(ParseLayout(LayoutToJson(layout)).examPrefix, "KS26H-");
  const SheetTemplate sheet = PlaceLayout(layout);
  const auto blank = RenderTemplatePages(sheet);
  std::vector<std::string> numbers;
  for (int index = 0; index < 2; ++index) {
    const GeneratedSheet generated = MakeSheet(sheet, blank, *FindProfile("clean"), 11, index);
    const std::string &number = generated.truth.numberText;
    // Six characters of prefix and five digits make 11.
    EXPECT_EQ(number.size(), 11u);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(number.rfind("KS26H-", 0), 0u) << number;
    EXPECT_TRUE(Contains(test::DecodeAll(generated.printed[0]), number)) << number;
    numbers.push_back(number);
  }
  // Both sheets share seed 11, so the index alone must make their numbers differ.
  EXPECT_NE(numbers[0], numbers[1]);
}

TEST(Barcode, DecodesOnPrintedSheetsAndCleanAndTypicalScans) {
  for (const char *layoutName : {"a4-150", "a4-300", "a4-200-red"}) {
    // The sheet is placed and its blank pages rendered once per layout, then reused for each
    // profile and index.
    const SheetTemplate sheet = PlaceLayout(*BuiltinLayout(layoutName));
    const auto blank = RenderTemplatePages(sheet);
    for (const char *profileName : {"clean", "typical"}) {
      const Profile profile = *FindProfile(profileName);
      for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(std::string(layoutName) + " " + profileName + " #" + std::to_string(index));
        const GeneratedSheet generated = MakeSheet(sheet, blank, profile, 11, index);
        const SheetTruth &truth = generated.truth;
        // With these profiles what stands on the sheet is the full exam number, so the checks
        // below can look for examNumber.
        EXPECT_EQ(truth.numberText, truth.examNumber);
        EXPECT_TRUE(Contains(test::DecodeAll(generated.printed[0]), truth.examNumber));
        EXPECT_TRUE(Contains(test::DecodeAll(generated.scans[truth.frontScan]), truth.examNumber));
        // There are two scans, so 1 - frontScan is the index of the other one: 0 gives 1 and 1
        // gives 0.
        EXPECT_TRUE(test::DecodeAll(generated.scans[1 - truth.frontScan]).empty())
            << "the back carries no symbol";
      }
    }
  }
}

} // namespace
} // namespace sheetgen
