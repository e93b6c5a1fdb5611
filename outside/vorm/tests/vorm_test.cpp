// libvorm through its C interface: the template images, the denoise reply, the settings and
// the shapes of the analysis answers on a drawn page.
#include <vorm.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <openssl/evp.h>

#include <sys/resource.h>

#include "child_peak.h"
#include "costly_images.h"
#include "huge_png.h"

#include <optional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// PNG is lossless, so the library receives exactly the pixels drawn here and the tests can reason
// about single pixels and box edges.
std::vector<unsigned char> pngOf(const cv::Mat &image) {
  std::vector<unsigned char> png;
  cv::imencode(".png", image, png);
  return png;
}

// Base64 turns four characters into three bytes, so a buffer as long as the text is more than
// large enough. Text that cannot be decoded gives an empty image, which the caller has to check
// for.
cv::Mat decodeBase64Png(const std::string &text) {
  std::vector<unsigned char> bytes(text.size());
  const int length =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char *>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0)
    return {};
  // EVP_DecodeBlock keeps the padding's zero bytes; PNG ignores what follows its end.
  bytes.resize(static_cast<std::size_t>(length));
  // IMREAD_UNCHANGED keeps the channel count stored in the file. The default flag would turn a
  // grey image into three channels, and the test for a single channel could not hold.
  return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

// Two specks lie outside the frame and one inside it, each several pixels from any stroke, so
// their removal cannot be confused with a change to the frame.
const cv::Point kSpecks[] = {{5, 5}, {140, 100}, {70, 50}};

// A white page with a black frame and a few one-pixel specks.
cv::Mat speckledPage() {
  cv::Mat page(120, 160, CV_8UC3, cv::Scalar(255, 255, 255));
  // A thickness of 3 is centred on the edge: the left stroke covers x 19 to 21, so the point (20,
  // 50) probed later is in its middle.
  cv::rectangle(page, cv::Rect(20, 20, 100, 60), cv::Scalar(0, 0, 0), 3);
  for (const cv::Point speck : kSpecks)
    page.at<cv::Vec3b>(speck) = cv::Vec3b(0, 0, 0);
  return page;
}

} // namespace

// One image is set, its source bytes are overwritten, and the denoised reply is decoded to see
// what the library kept. The image goes to position 1 while 0 stays empty, which also shows that
// positions are independent.
TEST(Vorm, KeepsItsOwnCopyOfEachTemplateImage) {
  ASSERT_EQ(initImageProcessor(), 0);
  clearTemplateImage();
  std::vector<unsigned char> png = pngOf(speckledPage());
  ASSERT_EQ(setTemplateImage(1, png.data(), static_cast<int>(png.size())), 0);
  // This must come before the first read of the image: a library that had kept only the pointer
  // would now find zeros instead of a PNG.
  std::fill(png.begin(), png.end(), 0); // the caller frees its bytes after the call
  const char *text = getDenoiseBase64(1);
  ASSERT_NE(text, nullptr);
  const cv::Mat denoised = decodeBase64Png(text);
  ASSERT_FALSE(denoised.empty());
  EXPECT_EQ(denoised.size(), cv::Size(160, 120));
  EXPECT_EQ(denoised.channels(), 1);
  // The specks are gone, the frame stays.
  for (const cv::Point speck : kSpecks)
    EXPECT_GT(denoised.at<unsigned char>(speck), 200) << speck;
  // The limits of 200 and 50 leave room for smoothing, since denoised paper and ink need not be
  // exactly 255 and 0.
  EXPECT_LT(denoised.at<unsigned char>(cv::Point(20, 50)), 50);
  // Position 0 has been empty since the first clear, and position 1 is empty again after the
  // second; both must answer null.
  EXPECT_EQ(getDenoiseBase64(0), nullptr);
  clearTemplateImage();
  EXPECT_EQ(getDenoiseBase64(1), nullptr);
}

// A file of a megabyte declaring 30000 x 30000 pixels is refused from its header, before the
// decoder makes any pixel; the image kept at the position stays.
TEST(Vorm, APictureDeclaredLargerThanAnA3PageIsRefusedFromItsHeader) {
  ASSERT_EQ(initImageProcessor(), 0);
  clearTemplateImage();
  const std::vector<unsigned char> page = pngOf(speckledPage());
  ASSERT_EQ(setTemplateImage(0, page.data(), static_cast<int>(page.size())), 0);
  // That is 900 million pixels. Even one byte for each would take about 858 MiB, far above the
  // growth allowed below, so a decode could not pass unnoticed.
  const std::vector<unsigned char> huge = BlackPngOfOneBit(30000, 30000);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the highest resident size the process has reached and does not fall when memory
  // is freed. Memory taken and released inside the call therefore still shows in the difference.
  const long before = usage.ru_maxrss;
  EXPECT_EQ(setTemplateImage(0, huge.data(), static_cast<int>(huge.size())), -3);
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss - before, 200 * 1024) << "kilobytes more at the peak";
  // A position without an image answers null, so any answer here proves that the refused call left
  // the earlier page in place.
  EXPECT_NE(getRectFromImage(0, 0, 0, 160, 120, false), nullptr);
  clearTemplateImage();
}

// Files that cost the decoder gigabytes or minutes before any check (also behind bytes the JPEG
// decoder skips) are refused from their bytes, each in a child of its own so that its peak
// memory is its own.
TEST(Vorm, CostlyFilesAreRefusedBeforeTheyAreDecoded) {
  // This small file is the base of the altered JPEGs below. It is accepted as it stands at the end
  // of the test, so the refusals come from the alterations and not from the progressive format.
  const std::vector<unsigned char> progressive = ProgressiveJpeg(64, 64);
  const std::vector<unsigned char> manyScans = WithRepeatedLastScan(progressive, 1000);
  const std::vector<unsigned char> huge = WithDeclaredSize(progressive, 20000, 20000);
  struct Case {
    std::string name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases = {
      {"40 zTXt chunks of 7.9 MB", PngWithTextChunks(40, 7900000)},
      {"a PNG of 10 x 10 whose image data inflates to 64 MiB", PngWithImageData(64u << 20)},
      {"a progressive JPEG declaring 20000 x 20000", huge},
      {"a JPEG of 1000 scans", manyScans},
  };
  // The stray bytes are placed before a marker of a file that is already too costly. The refusal
  // must still be -3, so the size and the scans have to be found behind such bytes too. 0xC2 marks
  // the progressive frame header, which holds the declared size.
  for (const auto &stray : JpegStrayBytes()) {
    cases.push_back({"20000 x 20000 behind " + stray.name + " before its frame",
                     WithBytesBefore(huge, 0xC2, stray.bytes)});
    for (const auto &place : kJpegStrayPlaces)
      cases.push_back({"1000 scans behind " + stray.name + " " + place.name,
                       WithBytesBefore(manyScans, place.marker, stray.bytes)});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The child initialises the library for itself, and the value returned by the lambda comes
    // back as peak.result. Only the code of setTemplateImage is handed over, not that of the
    // initialisation.
    const ChildPeak peak = RunInChild([&] {
      initImageProcessor();
      return setTemplateImage(0, c.bytes.data(), static_cast<int>(c.bytes.size()));
    });
    EXPECT_EQ(peak.result, -3);
    EXPECT_GE(peak.growthKilobytes, 0) << "the child reported";
    // The limit is far below the cost of a full decode: the 40 text chunks alone come to 316 MB,
    // and 20000 x 20000 is 400 million pixels.
    EXPECT_LT(peak.growthKilobytes, 100 * 1024) << "kilobytes more at the peak";
  }
  ASSERT_EQ(initImageProcessor(), 0);
  EXPECT_EQ(setTemplateImage(0, progressive.data(), static_cast<int>(progressive.size())), 0);
  // A single stray zero before the start-of-scan marker (0xDA) is tolerated in a cheap file, so
  // stray bytes alone are no reason to refuse one.
  const std::vector<unsigned char> strayed = WithBytesBefore(progressive, 0xDA, {0x00});
  EXPECT_EQ(setTemplateImage(1, strayed.data(), static_cast<int>(strayed.size())), 0);
  clearTemplateImage();
}

// Hand-made files that hide their cost from a look at their bytes are refused at their first
// fault, each in a child so that its peak memory is its own; files of common writers are read.
TEST(Vorm, HandMadeFilesAreRefusedAndCommonOnesRead) {
  for (const auto &file : HostileImageFiles()) {
    SCOPED_TRACE(file.name);
    const ChildPeak peak = RunInChild([&] {
      initImageProcessor();
      return setTemplateImage(0, file.bytes.data(), static_cast<int>(file.bytes.size()));
    });
    // Any negative code passes here, whereas the costly files of the test above must give exactly
    // -3.
    EXPECT_LT(peak.result, 0);
    EXPECT_GE(peak.growthKilobytes, 0) << "the child reported";
    EXPECT_LT(peak.growthKilobytes, 100 * 1024) << "kilobytes more at the peak";
  }
  ASSERT_EQ(initImageProcessor(), 0);
  // Each file replaces the one before it at position 0, so one clear at the end is enough.
  for (const auto &file : RightImageFiles())
    EXPECT_EQ(setTemplateImage(0, file.bytes.data(), static_cast<int>(file.bytes.size())), 0)
        << file.name;
  clearTemplateImage();
}

// Each call has one thing wrong: the content, the pointer, the position or the length. Position 0
// is empty on entry because the other tests clear the images when they end, so the null replies
// show that no refused call stored anything.
TEST(Vorm, RefusesWhatIsNoImage) {
  const unsigned char notAnImage[] = "not an image";
  std::vector<unsigned char> png = pngOf(speckledPage());
  EXPECT_LT(setTemplateImage(0, notAnImage, sizeof notAnImage), 0);
  EXPECT_LT(setTemplateImage(0, nullptr, 10), 0);
  EXPECT_LT(setTemplateImage(-1, png.data(), static_cast<int>(png.size())), 0);
  EXPECT_LT(setTemplateImage(0, png.data(), 0), 0);
  EXPECT_EQ(getDenoiseBase64(0), nullptr);
  EXPECT_EQ(getDenoiseBase64(-1), nullptr);
}

namespace {

const cv::Scalar kInk(20, 20, 20);

// What the drawn page holds, as boxes {x, y, width, height}.
const cv::Rect kAnchors[] = {{20, 20, 16, 16}, {564, 20, 16, 16}, {20, 364, 16, 16}};
// The boxes are 10 px apart (the first ends at x 120, the second starts at 130), so an area can
// hold the first without touching the second.
const cv::Rect kPair[] = {{80, 40, 40, 24}, {130, 40, 40, 24}}; // "A" inside the first
const cv::Rect kNested = {220, 40, 60, 40};                     // a box inside a box
// drawnPage does not draw this one. The fixture adds it to the second image only.
const cv::Rect kSpeck = {300, 120, 7, 7};                       // alone on the paper
// Choice bubbles: two questions of four options side by side.
constexpr int kChoiceLeft = 80, kChoiceTop = 120, kBubbleWidth = 20, kBubbleHeight = 12;
// A pitch runs from one left or top edge to the next, so it includes the gap: 28 - 20 and 20 - 12
// both leave 8 px between bubbles.
constexpr int kOptionPitch = 28, kQuestionPitch = 20;
// Number grid: three columns of ten cells.
constexpr int kGridLeft = 400, kGridTop = 80, kCellWidth = 18, kCellHeight = 11;
// The same reckoning gives gaps of 8 px between the columns and 7 px between the cells of a
// column.
constexpr int kColumnPitch = 26, kCellPitch = 18;

// For example, question 1 and option 2 (both counted from 0) give x = 80 + 2 * 28 = 136 and y =
// 120 + 20 = 140.
cv::Rect bubble(int question, int option) {
  return {kChoiceLeft + option * kOptionPitch, kChoiceTop + question * kQuestionPitch, kBubbleWidth,
          kBubbleHeight};
}

// The last cell, column 2 and digit 9, starts at x = 400 + 2 * 26 = 452 and y = 80 + 9 * 18 = 242.
cv::Rect cell(int column, int digit) {
  return {kGridLeft + column * kColumnPitch, kGridTop + digit * kCellPitch, kCellWidth,
          kCellHeight};
}

// Outlines are 2 px wide and lie inside their box.
void outline(cv::Mat &page, const cv::Rect &box) {
  // br() is the point just past the box, so one pixel is taken off: the box {80, 40, 40, 24} is
  // drawn from (80, 40) to (119, 63).
  cv::rectangle(page, box.tl(), box.br() - cv::Point(1, 1), kInk, 2);
}

// The size is given as rows then columns, so the page is 600 wide and 400 high. The area {300,
// 300, 60, 40} must stay blank, as the tests use it for the case where nothing is found.
cv::Mat drawnPage() {
  cv::Mat page(400, 600, CV_8UC3, cv::Scalar(250, 250, 250));
  for (const cv::Rect &anchor : kAnchors)
    cv::rectangle(page, anchor, kInk, cv::FILLED);
  for (const cv::Rect &box : kPair)
    outline(page, box);
  cv::putText(page, "A", {92, 58}, cv::FONT_HERSHEY_SIMPLEX, 0.5, kInk, 1);
  outline(page, kNested);
  // This box lies wholly within kNested, which spans x 220 to 279 and y 40 to 79, and must not be
  // reported as a block of its own.
  outline(page, {235, 50, 20, 14});
  for (int question = 0; question < 2; ++question)
    for (int option = 0; option < 4; ++option)
      outline(page, bubble(question, option));
  for (int column = 0; column < 3; ++column)
    for (int digit = 0; digit < 10; ++digit)
      outline(page, cell(column, digit));
  return page;
}

// The answer as JSON; null when the library answered null.
json answer(const char *text) { return text ? json::parse(text) : json(); }

// Whether two boxes lie within 1 px of each other on every edge.
bool near(const json &found, const cv::Rect &expected) {
  const auto edge = [](int a, int b) { return std::abs(a - b) <= 1; };
  // A missing field becomes -100, which is far from any edge on the page, so an incomplete answer
  // fails the comparison instead of throwing.
  const int x = found.value("x", -100), y = found.value("y", -100);
  const int w = found.value("width", -100), h = found.value("height", -100);
  // Right and bottom edges are compared instead of sizes, so errors cannot add up. For x 80 and
  // width 40, a find at 81 with width 40 passes (121 against 120), but with width 41 it fails
  // (122).
  return edge(x, expected.x) && edge(y, expected.y) && edge(x + w, expected.x + expected.width) &&
         edge(y + h, expected.y + expected.height);
}

// Gives each test the clean page at position 0 and the same page with the speck at position 1. The
// library's images are shared by the whole process, so they are cleared before and after.
class VormAnalysis : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(initImageProcessor(), 0);
    clearTemplateImage();
    cv::Mat page = drawnPage();
    const std::vector<unsigned char> png = pngOf(page);
    ASSERT_EQ(setTemplateImage(0, png.data(), static_cast<int>(png.size())), 0);
    // The speck is painted into the same matrix, so this has to follow the encoding of the clean
    // page.
    page(kSpeck).setTo(kInk);
    const std::vector<unsigned char> speckled = pngOf(page);
    ASSERT_EQ(setTemplateImage(1, speckled.data(), static_cast<int>(speckled.size())), 0);
  }
  void TearDown() override {
    clearTemplateImage();
    initImageProcessor();
  }
};

} // namespace

// Expected boxes are in page coordinates, not relative to the requested area. The area {-30, -30,
// 80, 80}, for example, keeps x and y 0 to 49 after clipping and still finds the anchor at (20,
// 20).
TEST_F(VormAnalysis, RectAnswersAreTheOutermostComparableBlocks) {
  const struct {
    const char *name;
    cv::Rect rect;
    std::vector<cv::Rect> blocks;
  } cases[] = {
      {"one box with a letter", {70, 30, 55, 45}, {kPair[0]}},
      {"two boxes, by left", {70, 30, 110, 45}, {kPair[0], kPair[1]}},
      {"a box inside a box", {210, 30, 80, 60}, {kNested}},
      {"an anchor", {5, 5, 45, 45}, {kAnchors[0]}},
      {"blank paper", {300, 300, 60, 40}, {}},
      {"clipped to the page", {-30, -30, 80, 80}, {kAnchors[0]}},
      {"wholly off the page", {700, 20, 50, 50}, {}},
      {"width 0", {70, 30, 0, 45}, {}},
      {"negative height", {70, 30, 55, -5}, {}},
  };
  for (const auto &c : cases) {
    const json found =
        answer(getRectFromImage(0, c.rect.x, c.rect.y, c.rect.width, c.rect.height, false));
    // An area that is empty, off the page or blank answers an empty array and not null; null is
    // kept for a missing image.
    ASSERT_TRUE(found.is_array()) << c.name;
    ASSERT_EQ(found.size(), c.blocks.size()) << c.name << ": " << found.dump();
    for (std::size_t i = 0; i < c.blocks.size(); ++i)
      EXPECT_TRUE(near(found[i], c.blocks[i])) << c.name << ": " << found.dump();
  }
}

// kAnchors is listed in the expected order: both anchors of the top row from left to right, then
// the lower one. None of the other shapes on the page may appear.
TEST_F(VormAnalysis, AnchorsComeByRowThenColumn) {
  const json found = answer(getAutoAnchorFromImage(0));
  ASSERT_TRUE(found.is_array());
  ASSERT_EQ(found.size(), 3u) << found.dump();
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(near(found[i], kAnchors[i])) << found.dump();
}

TEST_F(VormAnalysis, NumberAnswerHasColumnsOfDigitCells) {
  const json found = answer(getNumberFromImage(0, kGridLeft - 10, kGridTop - 10, 100, 200, false));
  ASSERT_TRUE(found.is_object());
  // The answer is itself the box around the whole grid: 2 * 26 + 18 = 70 wide and 9 * 18 + 11 =
  // 173 high.
  EXPECT_TRUE(near(
      found, {kGridLeft, kGridTop, 2 * kColumnPitch + kCellWidth, 9 * kCellPitch + kCellHeight}))
      << found.dump();
  ASSERT_EQ(found["columns"].size(), 3u);
  for (int column = 0; column < 3; ++column) {
    const json &cells = found["columns"][column]["cells"];
    // Column indexes count from 1, while the digit values below count from 0.
    EXPECT_EQ(found["columns"][column]["index"], column + 1);
    ASSERT_EQ(cells.size(), 10u);
    for (int digit = 0; digit < 10; ++digit) {
      EXPECT_TRUE(near(cells[digit], cell(column, digit))) << cells[digit].dump();
      EXPECT_EQ(cells[digit]["value"], digit);
    }
  }
  // Nothing found is a failed analysis, as for no image.
  EXPECT_EQ(getNumberFromImage(0, 300, 300, 60, 40, false), nullptr);
  // A width of 0 gives null here, although getRectFromImage answers the same kind of area with an
  // empty array.
  EXPECT_EQ(getNumberFromImage(0, 300, 300, 0, 40, false), nullptr);
}

TEST_F(VormAnalysis, ChoiceAnswersFollowTheKind) {
  // The area is {70, 112, 124, 48}, which leaves 10 px beside the bubbles and 8 px above and below
  // them.
  const cv::Rect area(kChoiceLeft - 10, kChoiceTop - 8, 4 * kOptionPitch + 12,
                      2 * kQuestionPitch + 8);
  // Kind 2 reads the same eight bubbles by column, so two rows of four become four questions of
  // two options.
  const struct {
    int kind;
    std::size_t questions;
    std::size_t options;
  } cases[] = {{1, 2, 4}, {2, 4, 2}, {3, 2, 4}};
  for (const auto &c : cases) {
    const json found =
        answer(getChoiceFromImage(0, c.kind, area.x, area.y, area.width, area.height, false));
    ASSERT_TRUE(found.is_object()) << c.kind;
    const json &questions = found["questions"];
    ASSERT_EQ(questions.size(), c.questions) << c.kind << ": " << found.dump();
    for (std::size_t q = 0; q < c.questions; ++q) {
      EXPECT_EQ(questions[q]["index"], q + 1);
      EXPECT_EQ(questions[q]["direction"], c.kind);
      ASSERT_EQ(questions[q]["options"].size(), c.options) << c.kind;
      for (std::size_t o = 0; o < c.options; ++o) {
        // Rows and special: question q, option o; columns: the transpose.
        const cv::Rect expected = c.kind == 2 ? bubble(static_cast<int>(o), static_cast<int>(q))
                                              : bubble(static_cast<int>(q), static_cast<int>(o));
        EXPECT_TRUE(near(questions[q]["options"][o], expected))
            << c.kind << " question " << q << ": " << questions[q].dump();
      }
    }
  }
  // Valid kinds fail on blank paper, and unknown kinds fail even on an area full of bubbles.
  for (const int kind : {1, 2, 3})
    EXPECT_EQ(getChoiceFromImage(0, kind, 300, 300, 60, 40, false), nullptr) << kind;
  for (const int kind : {0, 4, -1})
    EXPECT_EQ(getChoiceFromImage(0, kind, area.x, area.y, area.width, area.height, false), nullptr)
        << kind;
}

TEST_F(VormAnalysis, SettingsNarrowTheBubblesUntilReset) {
  const cv::Rect area(kChoiceLeft - 10, kChoiceTop - 8, 4 * kOptionPitch + 12,
                      2 * kQuestionPitch + 8);
  // A null answer counts as 0 questions, since finding no bubble gives null and not an empty list.
  const auto questionCount = [&] {
    const char *found = getChoiceFromImage(0, 1, area.x, area.y, area.width, area.height, false);
    return found ? answer(found)["questions"].size() : 0u;
  };
  ASSERT_EQ(questionCount(), 2u);
  // Bubbles at most 15 px wide: these 20 px ones are none.
  ASSERT_EQ(setConfig(8, 1, 5, 15, 5, 100), 0);
  EXPECT_EQ(questionCount(), 0u);
  // The refused call also carries a maximum width of 100. Had any of it been applied the 20 px
  // bubbles would be found again, so a count still at 0 proves that nothing was.
  EXPECT_LT(setConfig(8, 1, -1, 100, 5, 100), 0);
  EXPECT_EQ(questionCount(), 0u) << "a refused call keeps the settings";
  ASSERT_EQ(setConfig(8, 1, 5, 100, 5, 100), 0);
  EXPECT_EQ(questionCount(), 2u);
}

TEST_F(VormAnalysis, DenoiseAnalysesTheDenoisedCopy) {
  // The speck is 7 px wide, and 15 px of paper on each side make 37.
  const cv::Rect around(kSpeck.x - 15, kSpeck.y - 15, 37, 37);
  const auto blocks = [&](int index, bool isDenoise) {
    return answer(
               getRectFromImage(index, around.x, around.y, around.width, around.height, isDenoise))
        .size();
  };
  EXPECT_EQ(blocks(1, false), 1u) << "the speck is a solid block";
  EXPECT_EQ(blocks(1, true), 0u);
  // This repeats the first call after a denoised one, which shows that denoising works on a copy.
  EXPECT_EQ(blocks(1, false), 1u) << "the template image itself is kept";
  // Denoising must not remove real content: the boxes with their thin outlines are still found on
  // the same image.
  const cv::Rect pairArea(70, 30, 110, 45);
  EXPECT_EQ(
      answer(getRectFromImage(1, pairArea.x, pairArea.y, pairArea.width, pairArea.height, true))
          .size(),
      2u);
}

TEST_F(VormAnalysis, NoImageGivesNull) {
  // The fixture fills positions 0 and 1, so 2 is the first empty one; -1 and 1000 lie outside what
  // was set.
  for (const int index : {2, -1, 1000}) {
    EXPECT_EQ(getRectFromImage(index, 0, 0, 50, 50, false), nullptr) << index;
    EXPECT_EQ(getRectFromImage(index, 0, 0, 50, 50, true), nullptr) << index;
    EXPECT_EQ(getAutoAnchorFromImage(index), nullptr) << index;
    EXPECT_EQ(getNumberFromImage(index, 0, 0, 50, 50, false), nullptr) << index;
    EXPECT_EQ(getChoiceFromImage(index, 1, 0, 0, 50, 50, false), nullptr) << index;
  }
  clearTemplateImage();
  EXPECT_EQ(getAutoAnchorFromImage(0), nullptr);
  EXPECT_EQ(getRectFromImage(0, 0, 0, 50, 50, false), nullptr);
}
