// Measuring the template at set-up: anchor crops, reference greys and the title block.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <quillon/image_region.h>
#include <quillon/template_analysis.h>

using namespace quillon;

namespace {

// Codes run clockwise from the left edge: 1 left, 2 top-left, on to 8 bottom-left, with 0 for the
// middle. Rectangles include their right and bottom pixels, so 10..29 is 20 wide. A middle anchor
// gets one anchor size on each side (490 - 20 = 470). At an edge the crop keeps the anchor's outer
// border and reaches inwards, so on the right it starts at 979 - 60 = 919.
TEST(TemplateAnalysisTest, AnchorPlaceAndWideCrop) {
  // Template of 1000 x 800, anchors 20 x 20.
  struct Case {
    TemplateRect anchor;
    int place;
    cv::Rect region;
  } cases[] = {
      {{10, 390, 29, 409}, 1, {10, 370, 61, 60}},    // left edge, middle height: 3W + 1 wide
      {{490, 390, 509, 409}, 0, {470, 370, 60, 60}}, // middle: exactly 3W x 3H
      {{10, 10, 29, 29}, 2, {10, 10, 61, 61}},       {{490, 5, 509, 24}, 3, {470, 5, 60, 61}},
      {{960, 10, 979, 29}, 4, {919, 10, 61, 61}},    {{960, 390, 979, 409}, 5, {919, 370, 61, 60}},
      {{960, 760, 979, 779}, 6, {919, 719, 61, 61}}, {{490, 760, 509, 779}, 7, {470, 719, 60, 61}},
      {{10, 760, 29, 779}, 8, {10, 719, 61, 61}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AnchorPlace(c.anchor, 1000, 800), c.place) << c.anchor.left << "," << c.anchor.top;
    EXPECT_EQ(WideCropRegion(c.anchor, 1000, 800), c.region)
        << c.anchor.left << "," << c.anchor.top;
  }
}

TEST(TemplateAnalysisTest, CropsAreClippedToTheTemplate) {
  // A narrow template: the anchor is near the left, so its region reaches 3W to the right,
  // past the right edge.
  cv::Mat image(200, 50, CV_8UC1, cv::Scalar(255));
  // cv::Rect takes a width and height, so this covers exactly the inclusive rectangle 5..24 by
  // 80..99 used as the first point.
  cv::rectangle(image, cv::Rect(5, 80, 20, 20), cv::Scalar(0), cv::FILLED);
  std::vector<TemplatePage> pages(1);
  pages[0].m_pTemplate = &image;
  AnchorSet set;
  set.vecPoints = {{5, 80, 24, 99}, {40, 190, 59, 209}};
  pages[0].m_vecAnchors.push_back(set);
  // The wide region asks for 61 columns from x 5, but only 50 - 5 = 45 exist. The second point
  // keeps 50 - 40 by 200 - 190 pixels. Clipped entries still fill their index, so crops, wide
  // crops and places stay parallel to vecPoints.
  EXPECT_EQ(MakeAnchorCrops(pages), 1);
  const AnchorSet &made = pages[0].m_vecAnchors[0];
  ASSERT_EQ(made.vecCrop.size(), 2u);
  EXPECT_EQ(made.vecCrop[0].size(), cv::Size(20, 20));
  EXPECT_EQ(cv::countNonZero(made.vecCrop[0]), 0) << "the anchor's own pixels";
  EXPECT_EQ(made.vecWideCrop[0].size(), cv::Size(45, 60)) << "cut at the right edge";
  EXPECT_EQ(made.vecPlace[0], 1);
  EXPECT_EQ(made.vecCrop[1].size(), cv::Size(10, 10)) << "a point partly off the page";
}

TEST(TemplateAnalysisTest, OptionReferenceGreys) {
  // Boxes filled with a flat grey each, in stored order.
  cv::Mat image(100, 400, CV_8UC1, cv::Scalar(255));
  // Each box is judged against the reference before it: a grey more than 60 below that reference
  // is taken as filled in and the old reference carries on. The order of boxes therefore changes
  // the results.
  const int greys[] = {100, 220, 150, 200, 150};
  std::vector<TemplatePage> pages(1);
  pages[0].m_pTemplate = &image;
  for (int j = 0; j < 5; ++j) {
    const TemplateRect rect{10 + 50 * j, 10, 39 + 50 * j, 29};
    image(ToCvRect(rect)).setTo(greys[j]);
    OptionBox box;
    box.rcBox = rect;
    pages[0].m_vecOptions.push_back(box);
  }
  EXPECT_EQ(CalibrateOptionBoxes(pages), 1);
  const std::vector<OptionBox> &boxes = pages[0].m_vecOptions;
  EXPECT_DOUBLE_EQ(boxes[0].dReference, 140.0) << "dark template boxes still get 140";
  EXPECT_DOUBLE_EQ(boxes[1].dReference, 220.0);
  EXPECT_DOUBLE_EQ(boxes[2].dReference, 220.0) << "150 after 220: 160 > 150 keeps 220";
  EXPECT_DOUBLE_EQ(boxes[3].dReference, 200.0);
  EXPECT_DOUBLE_EQ(boxes[4].dReference, 150.0) << "150 after 200: 140 < 150";
  // A box is 30 x 20 = 600 pixels of one grey, so a single bin holds them all, and its total is
  // the sum of their greys.
  EXPECT_EQ(boxes[1].hist.vecCounts[11], 600);
  EXPECT_EQ(boxes[1].hist.vecTotals[11], 600 * 220);
}

// Quarter flags are indexed 0 upper-left, 1 upper-right, 2 lower-left, 3 lower-right, by the
// centre of each box or cell. Both calibration calls add to the same flags, so the second must not
// clear what the first has set.
TEST(TemplateAnalysisTest, QuartersOfBoxesAndCells) {
  cv::Mat image(100, 200, CV_8UC1, cv::Scalar(255));
  std::vector<TemplatePage> pages(1);
  pages[0].m_pTemplate = &image;
  OptionBox onMiddleLine;
  onMiddleLine.rcBox = {90, 10, 110, 20}; // centre x 100 = 200 / 2: right-hand, upper
  pages[0].m_vecOptions.push_back(onMiddleLine);
  NumberColumn column;
  column.vecCells.resize(2);
  column.vecCells[0].rcCell = {10, 60, 20, 70};     // lower-left
  column.vecCells[1].rcCell = {500, 500, 510, 510}; // off the page: measured as nothing
  pages[0].m_vecNumbers.push_back(column);
  CalibrateOptionBoxes(pages);
  CalibrateNumberCells(pages);
  const bool *quarters = pages[0].m_bQuadrant;
  EXPECT_FALSE(quarters[0]);
  EXPECT_TRUE(quarters[1]);
  EXPECT_TRUE(quarters[2]);
  EXPECT_TRUE(quarters[3]) << "the off-page cell's centre lies lower-right";
  // A cell on blank paper measures 255, while a cell with no pixels gets the same 140 as a box
  // that is too dark.
  EXPECT_DOUBLE_EQ(pages[0].m_vecNumbers[0].vecCells[0].dReference, 255.0);
  EXPECT_DOUBLE_EQ(pages[0].m_vecNumbers[0].vecCells[1].dReference, 140.0);
}

// A gap is the next left minus the furthest right so far on the line: 40 - 24 = 16 in the first
// case. Glyphs share a line when their heights overlap, directly or through another glyph, so the
// tall one links all three and gives 60 - 29 = 31.
TEST(TemplateAnalysisTest, GlyphGaps) {
  struct Case {
    const char *what;
    std::vector<TemplateRect> glyphs;
    int gap;
  } cases[] = {
      {"one line", {{0, 0, 9, 9}, {15, 0, 24, 9}, {40, 2, 49, 9}}, 16},
      {"overlapping glyphs merge", {{0, 0, 9, 9}, {5, 0, 20, 9}, {24, 0, 30, 9}}, 4},
      {"largest over two lines",
       {{0, 0, 9, 9}, {12, 0, 20, 9}, {0, 50, 9, 59}, {30, 50, 39, 59}},
       21},
      {"gaps above 80 are ignored", {{0, 0, 9, 9}, {100, 0, 109, 9}}, 0},
      {"lines joined through a tall glyph", {{0, 0, 9, 9}, {20, 5, 29, 30}, {60, 25, 69, 34}}, 31},
      {"single glyph", {{0, 0, 9, 9}}, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MaxGlyphGap(c.glyphs), c.gap) << c.what;
}

class TitleAnalysisTest : public ::testing::Test {
protected:
  void SetUp() override {
    image = cv::Mat(300, 600, CV_8UC1, cv::Scalar(255));
    // Two pages share one image so that a test can see the release reach a page without a title
    // area.
    pages.resize(2);
    pages[0].m_pTemplate = &image;
    pages[1].m_pTemplate = &image;
  }
  cv::Mat image;
  std::vector<TemplatePage> pages;
};

TEST_F(TitleAnalysisTest, FindsTheLargestTextBlock) {
  cv::putText(image, "EXAM PAPER", {100, 80}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0), 3);
  cv::putText(image, "tiny", {100, 130}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0), 1);
  // Both ends are inclusive, which makes the title image 400 x 130.
  pages[0].m_rcPageId = {50, 20, 449, 149};
  ASSERT_EQ(AnalyseTitleBlock(pages), 0);
  const TemplatePage &page = pages[0];
  ASSERT_TRUE(page.m_pTitleImage);
  EXPECT_EQ(page.m_pTitleImage->size(), cv::Size(400, 130));
  EXPECT_GT(page.m_nTitleGap, 5);
  // The block is in template coordinates, not relative to the title area. putText places the
  // baseline's left end at (100, 80), hence the expected left and bottom, with some room for
  // stroke width.
  const TemplateRect block = page.m_rcTitleBlock;
  EXPECT_NEAR(block.left, 100, 6);
  EXPECT_NEAR(block.bottom, 80, 6);
  EXPECT_GT(block.right, 350) << "the whole line, without the small text below";
  EXPECT_LT(block.bottom, 110);
  EXPECT_GT(page.m_dTitleInk, 500);
  EXPECT_GT(page.m_dTitleMean, 100);
  EXPECT_LT(page.m_dTitleMean, 250);
  // Success clears the pointer on every page, so work that reads template pixels, such as crops
  // and calibration, has to come first.
  EXPECT_EQ(pages[0].m_pTemplate, nullptr) << "template images released";
  EXPECT_EQ(pages[1].m_pTemplate, nullptr);
}

TEST_F(TitleAnalysisTest, UnusableTitleAreas) {
  cv::putText(image, "EXAM", {100, 80}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0), 3);
  struct Case {
    const char *what;
    TemplateRect area;
  } cases[] = {
      {"off the template", {50, 20, 600, 149}},
      {"negative", {-1, 20, 200, 149}},
      {"inverted", {200, 20, 100, 149}},
      {"blank: no text block", {300, 150, 500, 280}},
  };
  for (const Case &c : cases) {
    pages[0].m_rcPageId = c.area;
    EXPECT_EQ(AnalyseTitleBlock(pages), -1) << c.what;
  }
  // Two words 70 pixels apart in an area of 360: 70 >= 360 / 6.
  cv::Mat spread(100, 400, CV_8UC1, cv::Scalar(255));
  cv::rectangle(spread, cv::Rect(20, 30, 30, 30), cv::Scalar(0), cv::FILLED);
  cv::rectangle(spread, cv::Rect(120, 30, 30, 30), cv::Scalar(0), cv::FILLED);
  // The page is pointed at a new image, whose two squares leave columns 50..119 empty; the limit
  // here is 360 / 6 = 60.
  pages[0].m_pTemplate = &spread;
  pages[0].m_rcPageId = {10, 10, 369, 89};
  EXPECT_EQ(AnalyseTitleBlock(pages), -1) << "glyphs too far apart";
}

TEST(CopyRegionTest, NeverReadsPastTheImage) {
  cv::Mat image(10, 20, CV_8UC1, cv::Scalar(7));
  EXPECT_EQ(CopyRegion(image, {15, 5, 10, 10}).size(), cv::Size(5, 5));
  EXPECT_EQ(CopyRegion(image, {-5, -5, 10, 10}).size(), cv::Size(5, 5));
  EXPECT_TRUE(CopyRegion(image, {20, 0, 5, 5}).empty());
  EXPECT_TRUE(CopyRegion(image, {0, 0, 0, 5}).empty());
  // Adding the width to this x would overflow an int, so the clipping has to avoid that sum or use
  // a wider type.
  EXPECT_TRUE(CopyRegion(image, {INT32_MAX - 1, 0, 5, 5}).empty());
  EXPECT_TRUE(CopyRegion(cv::Mat(), {0, 0, 5, 5}).empty());
}

} // namespace
