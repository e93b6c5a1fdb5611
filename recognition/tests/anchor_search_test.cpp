// Anchor search: grid order of the template anchors, contour candidates, their verification
// and the no-anchor mode.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <quillon/anchor_search.h>
#include <quillon/image_region.h>
#include <quillon/template_analysis.h>

using namespace quillon;

namespace {

TemplateAnchor AnchorOn(const cv::Mat &templateImage, const TemplateRect &rect) {
  TemplateAnchor anchor;
  anchor.rect = rect;
  anchor.crop = CopyRegion(templateImage, ToCvRect(rect));
  anchor.wideCrop =
      CopyRegion(templateImage, WideCropRegion(rect, templateImage.cols, templateImage.rows));
  anchor.nPlace = AnchorPlace(rect, templateImage.cols, templateImage.rows);
  return anchor;
}

cv::Mat WhitePage(int width = 1000, int height = 800) {
  return cv::Mat(height, width, CV_8UC1, cv::Scalar(255));
}

// Uniform noise of a fixed seed, so every run sees the same pixels.
void Texture(cv::Mat region, int low, int high, std::uint64_t seed = 7) {
  cv::RNG rng(seed);
  rng.fill(region, cv::RNG::UNIFORM, low, high);
}

void Square(cv::Mat &page, int x, int y, int size, int grey = 0) {
  cv::rectangle(page, cv::Rect(x, y, size, size), cv::Scalar(grey), cv::FILLED);
}

TEST(AnchorOrderTest, RowsColumnsAndCornersFirst) {
  const TemplateRect tl{10, 10, 29, 29}, tm{450, 10, 469, 29}, tr{900, 10, 919, 29};
  const TemplateRect ml{10, 350, 29, 369}, bl{10, 700, 29, 719}, br{900, 700, 919, 719};
  const std::vector<TemplateAnchor> anchors =
      BuildTemplateAnchors({br, tm, ml, tl, bl, tr}, {}, {}, {});
  struct Expected {
    TemplateRect rect;
    int corner, row, column, rowEnd, columnEnd;
  } expected[] = {
      {tl, 2, 0, 0, 2, 2}, {bl, 2, 2, 0, 2, 2}, {tr, 2, 0, 2, 2, 2},
      {br, 2, 2, 2, 2, 2}, {ml, 1, 1, 0, 2, 1}, {tm, 1, 0, 1, 1, 2},
  };
  ASSERT_EQ(anchors.size(), 6u);
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    EXPECT_EQ(anchors[i].rect, expected[i].rect) << i;
    EXPECT_EQ(anchors[i].nCorner, expected[i].corner) << i;
    EXPECT_EQ(anchors[i].nRow, expected[i].row) << i;
    EXPECT_EQ(anchors[i].nColumn, expected[i].column) << i;
    EXPECT_EQ(anchors[i].nRowEnd, expected[i].rowEnd) << i;
    EXPECT_EQ(anchors[i].nColumnEnd, expected[i].columnEnd) << i;
  }
}

TEST(AnchorOrderTest, ASingleRow) {
  const std::vector<TemplateAnchor> anchors =
      BuildTemplateAnchors({{500, 10, 519, 29}, {10, 12, 29, 31}, {900, 8, 919, 27}}, {}, {}, {});
  for (const TemplateAnchor &anchor : anchors)
    EXPECT_EQ(anchor.nRow, 0);
  EXPECT_EQ(anchors[0].rect.left, 10);
  EXPECT_EQ(anchors[0].nRowEnd, 2);
  EXPECT_EQ(anchors[1].rect.left, 900);
  EXPECT_EQ(anchors[1].nRowEnd, 2);
  EXPECT_EQ(anchors[2].rect.left, 500) << "the middle one is no corner";
  EXPECT_EQ(anchors[2].nRowEnd, 1);
  EXPECT_EQ(anchors[2].nCorner, 1);
}

class AnchorCandidateTest : public ::testing::Test {
protected:
  std::vector<cv::Rect> Candidates(const cv::Mat &paper, const TemplateRect &rect) {
    cv::Mat templateImage = WhitePage(paper.cols, paper.rows);
    Square(templateImage, rect.left, rect.top, rect.Width());
    AnchorSearch search;
    search.Init(paper, {AnchorOn(templateImage, rect)});
    std::vector<cv::Rect> candidates;
    EXPECT_EQ(search.FindAnchors(0, candidates), 0);
    return candidates;
  }
};

TEST_F(AnchorCandidateTest, OneCandidatePerMarkInsideTheWindow) {
  // Anchor 30 x 30 at (100, 100), in the upper-left quarter: the window runs from the page
  // origin to 5 anchor sizes right of and below it (to x 279, y 279).
  cv::Mat paper = WhitePage();
  Square(paper, 140, 120, 30);
  Square(paper, 300, 100, 30); // past the window
  Square(paper, 40, 40, 30, 128);
  Square(paper, 600, 500, 30); // another quarter
  const std::vector<cv::Rect> candidates = Candidates(paper, {100, 100, 129, 129});
  ASSERT_EQ(candidates.size(), 2u) << "three passes see each mark, once";
  bool black = false;
  for (const cv::Rect &c : candidates) {
    EXPECT_LT(c.x + c.width, 280);
    EXPECT_NEAR(c.width, 31, 2);
    black = black || (std::abs(c.x - 140) <= 1 && std::abs(c.y - 120) <= 1);
  }
  EXPECT_TRUE(black);
}

TEST_F(AnchorCandidateTest, LowerRightAnchorsSearchToTheFarEdges) {
  cv::Mat paper = WhitePage();
  Square(paper, 960, 760, 30); // near the far corner, 60 past the anchor
  Square(paper, 700, 600, 30); // more than 5 sizes before the anchor (x 750)
  const std::vector<cv::Rect> candidates = Candidates(paper, {900, 700, 929, 729});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_NEAR(candidates[0].x, 960, 1);
}

TEST_F(AnchorCandidateTest, ShapeFilters) {
  struct Case {
    const char *what;
    cv::Size mark;
    std::size_t count;
  } cases[] = {
      {"same size", {30, 30}, 1},         {"too small an area", {20, 20}, 0},
      {"too large an area", {34, 34}, 0}, {"too narrow", {21, 40}, 0},
      {"too wide", {45, 20}, 0},          {"a wide anchor's shape", {40, 30}, 0},
  };
  for (const Case &c : cases) {
    cv::Mat paper = WhitePage();
    cv::rectangle(paper, cv::Rect(cv::Point(150, 150), c.mark), cv::Scalar(0), cv::FILLED);
    EXPECT_EQ(Candidates(paper, {100, 100, 129, 129}).size(), c.count) << c.what;
  }
  cv::Mat tiny = WhitePage();
  Square(tiny, 150, 150, 7);
  EXPECT_TRUE(Candidates(tiny, {150, 150, 156, 156}).empty()) << "contours under 10 pixels";
}

TEST(AnchorVerifyTest, SureMatchesMustBeNearerThanTheBestSoFar) {
  // Anchor at (50, 50) on a textured template; on the paper the whole neighbourhood moved.
  cv::Mat templateImage = WhitePage();
  Texture(templateImage(cv::Rect(0, 0, 300, 300)), 150, 256);
  Square(templateImage, 50, 50, 20);
  const TemplateAnchor anchor = AnchorOn(templateImage, {50, 50, 69, 69});
  ASSERT_EQ(anchor.nPlace, 0);

  cv::Mat paper = WhitePage();
  templateImage(cv::Rect(0, 0, 200, 200)).copyTo(paper(cv::Rect(70, 50, 200, 200)));
  const cv::Rect moved(120, 100, 20, 20); // distance 120 against the origin's 100
  AnchorSearch search;
  search.Init(paper, {anchor});
  cv::Rect best(0, 0, 0, 0);
  EXPECT_EQ(search.VerifyAnchorCandidates(0, {moved}, best), -1);
  EXPECT_EQ(best, cv::Rect(0, 0, 0, 0));

  // A bar printed beside the same mark lowers the score below 0.95: taken on its score.
  cv::Mat noisy = paper.clone();
  cv::rectangle(noisy, cv::Rect(145, 95, 6, 30), cv::Scalar(0), cv::FILLED);
  search.Init(noisy, {anchor});
  EXPECT_EQ(search.VerifyAnchorCandidates(0, {moved}, best), 1);
  EXPECT_EQ(best, moved);
}

TEST(AnchorVerifyTest, ANearerSureMatchReplacesABetterScore) {
  cv::Mat templateImage = WhitePage();
  Texture(templateImage(cv::Rect(200, 200, 300, 300)), 150, 256);
  Square(templateImage, 300, 300, 20);
  const TemplateAnchor anchor = AnchorOn(templateImage, {300, 300, 319, 319});
  cv::Mat paper = WhitePage();
  // A clean copy 30 pixels off, and a slightly blurred one 10 pixels off.
  templateImage(cv::Rect(250, 250, 120, 120)).copyTo(paper(cv::Rect(280, 280, 120, 120)));
  cv::Mat blurred;
  cv::GaussianBlur(templateImage(cv::Rect(250, 250, 120, 120)), blurred, {3, 3}, 0.6);
  blurred.copyTo(paper(cv::Rect(560, 555, 120, 120)));
  AnchorSearch search;
  search.Init(paper, {anchor});
  const cv::Rect far(330, 330, 20, 20);
  const cv::Rect near(610, 605, 20, 20);
  cv::Rect best(0, 0, 0, 0);
  EXPECT_EQ(search.VerifyAnchorCandidates(0, {far, near}, best), 1);
  EXPECT_EQ(best, far) << "the blurred copy lies further from (300, 300)";

  // Put the blurred copy nearer than the clean one.
  paper = WhitePage();
  templateImage(cv::Rect(250, 250, 120, 120)).copyTo(paper(cv::Rect(280, 280, 120, 120)));
  blurred.copyTo(paper(cv::Rect(260, 255, 120, 120)));
  search.Init(paper, {anchor});
  best = cv::Rect(0, 0, 0, 0);
  EXPECT_EQ(search.VerifyAnchorCandidates(
                0, {cv::Rect(330, 330, 20, 20), cv::Rect(310, 305, 20, 20)}, best),
            1);
  EXPECT_EQ(best, cv::Rect(310, 305, 20, 20));
}

TEST(AnchorVerifyTest, WindowsMoveIntoThePageWithoutShrinking) {
  // Vertical bars (the anchor is part of one), so the picture does not change up and down. The
  // template anchor lies 60 rows down (place 0); on the paper the candidate sits 3 rows from
  // the top. Cut to the page its window would be lower than the wide crop and not scored.
  cv::Mat templateImage = WhitePage();
  for (const int x : {270, 300, 330})
    cv::rectangle(templateImage, cv::Rect(x, 0, x == 300 ? 20 : 6, 150),
                  cv::Scalar(x == 300 ? 0 : 90), cv::FILLED);
  const TemplateAnchor anchor = AnchorOn(templateImage, {300, 60, 319, 79});
  ASSERT_EQ(anchor.nPlace, 0);
  AnchorSearch search;
  search.Init(templateImage, {anchor});
  cv::Rect best;
  EXPECT_EQ(search.VerifyAnchorCandidates(0, {cv::Rect(300, 3, 20, 20)}, best), 1);
}

TEST(AnchorSearchTest, MissingAnchorsAndPageSizedAnchors) {
  cv::Mat templateImage = WhitePage(200, 150);
  Square(templateImage, 10, 10, 40);
  Square(templateImage, 150, 100, 40);
  std::vector<TemplateAnchor> anchors = {AnchorOn(templateImage, {10, 10, 49, 49}),
                                         AnchorOn(templateImage, {150, 100, 189, 139})};
  AnchorSearch search;
  const cv::Mat blank = WhitePage(200, 150);
  search.Init(blank, anchors);
  EXPECT_EQ(search.LocateAnchors(), -1);
  EXPECT_TRUE(search.Found().empty());

  // Anchors a fifth of the page wide: every window reaches past the page and is cut to it.
  cv::Mat paper = WhitePage(200, 150);
  Square(paper, 12, 8, 40);
  Square(paper, 148, 102, 40);
  search.Init(paper, anchors);
  search.LocateAnchors();
  ASSERT_EQ(search.Found().size(), 2u);
  EXPECT_NEAR(search.Found()[0].rcFound.left, 12, 1);
  EXPECT_NEAR(search.Found()[1].rcFound.left, 148, 1);
}

// The found mark is the crop's size, so its centre is the mark's: a square of any other size
// would move the page by the difference.
TEST(AnchorSearchTest, NoAnchorModeReportsTheCropAtTheMatch) {
  cv::Mat templateImage = WhitePage();
  Texture(templateImage(cv::Rect(100, 100, 30, 30)), 0, 256);
  const TemplateAnchor anchor = AnchorOn(templateImage, {100, 100, 129, 129});
  cv::Mat paper = WhitePage();
  templateImage(cv::Rect(100, 100, 30, 30)).copyTo(paper(cv::Rect(110, 95, 30, 30)));
  AnchorSearch search;
  search.Init(paper, {anchor});
  EXPECT_EQ(search.LocateAnchorsDirect(), 1);
  ASSERT_EQ(search.Found().size(), 1u);
  EXPECT_EQ(search.Found()[0].rcFound, (TemplateRect{110, 95, 139, 124}));
  EXPECT_EQ(RectCentre(search.Found()[0].rcFound), cv::Point(124, 109));

  const cv::Mat blank = WhitePage();
  search.Init(blank, {anchor});
  EXPECT_EQ(search.LocateAnchorsDirect(), -1);
  EXPECT_TRUE(search.Found().empty());
}

// Bare paper matches a solid mark's crop in full: the mark is found by its outline instead, where
// it lies, not at the first patch of paper in the window.
TEST(AnchorSearchTest, NoAnchorModeFindsASolidMarkByItsOutline) {
  cv::Mat templateImage = WhitePage();
  Square(templateImage, 60, 60, 30);
  const TemplateAnchor anchor = AnchorOn(templateImage, {60, 60, 89, 89});
  cv::Mat paper = WhitePage();
  Square(paper, 68, 55, 30);
  AnchorSearch search;
  search.Init(paper, {anchor});
  EXPECT_EQ(search.LocateAnchorsDirect(), 1);
  ASSERT_EQ(search.Found().size(), 1u);
  EXPECT_NEAR(search.Found()[0].rcFound.left, 68, 1);
  EXPECT_NEAR(search.Found()[0].rcFound.top, 55, 1);
}

} // namespace
