// Page registration: folded corners, page codes, anchor selection and the transform choice.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include <quillon/page_registration.h>
#include <quillon/template_analysis.h>

using namespace quillon;

namespace {

// The found rectangle is the template one moved by (dx, dy) with its size kept, so the expected
// displacement can be read off the call. The displacement field is left unset, because
// ChooseThreeAnchors works it out. Column and row are plain grid numbers that are not derived from
// the rectangle, so a test may place the same rectangle in different rows.
FoundAnchor Found(const TemplateRect &model, int dx, int dy, int column = 0, int row = 0) {
  FoundAnchor anchor;
  anchor.rcTemplate = model;
  anchor.rcFound = {model.left + dx, model.top + dy, model.right + dx, model.bottom + dy};
  anchor.nColumn = column;
  anchor.nRow = row;
  return anchor;
}

// Four patches of 50 x 50 pixels are looked at, and one of them is enough for a fold. On the 400 x
// 300 page the right-hand ones start at x = 400 - 101 = 299 and the lower ones at y = 300 - 101 =
// 199. The mean grey has to be below 4, so 3 counts and 4 does not. The half-covered patch has 25
// black columns of 50 and a mean near 127.
TEST(FoldedCornerTest, NearlyBlackPatchesFiftyPixelsIn) {
  struct Case {
    const char *what;
    cv::Rect patch;
    int grey;
    bool folded;
  } cases[] = {
      {"top-left", {50, 50, 50, 50}, 0, true},
      {"top-right", {299, 50, 50, 50}, 0, true},
      {"bottom-left", {50, 199, 50, 50}, 0, true},
      {"bottom-right", {299, 199, 50, 50}, 0, true},
      {"mean 3", {299, 50, 50, 50}, 3, true},
      {"mean 4 is not below", {299, 50, 50, 50}, 4, false},
      {"half the patch", {324, 50, 50, 50}, 0, false},
      {"outside the patches", {0, 0, 50, 50}, 0, false},
  };
  for (const Case &c : cases) {
    // cv::Mat takes rows before columns, so this page is 400 wide and 300 high; swapping the two
    // would move the right-hand and lower patches away from the rectangles in the table.
    cv::Mat page(300, 400, CV_8UC1, cv::Scalar(255));
    page(c.patch).setTo(c.grey);
    EXPECT_EQ(HasFoldedCorner(page), c.folded) << c.what;
  }
  // On a page 80 pixels wide the right-hand patches would start at 80 - 101 = -21, outside the
  // image. Such a page has to answer false and must not reach a cut that OpenCV refuses with an
  // exception.
  EXPECT_FALSE(HasFoldedCorner(cv::Mat(120, 80, CV_8UC1, cv::Scalar(255)))) << "tiny page";
}

// A fold outranks the anchor count. Without one, the page lacks anchors only when fewer than three
// were used and also fewer than were gathered: 2 of 4 is an error, 2 of 2 is not, and 3 of 4 is
// enough for a full affine fit. A template that gathered none, 0 of 0, is therefore no error.
TEST(PageCodeTest, Table) {
  struct Case {
    bool folded;
    std::size_t used, gathered;
    int code;
  } cases[] = {
      {true, 3, 4, RECOG_ERR_DOG_EAR},
      {true, 0, 4, RECOG_ERR_DOG_EAR},
      {false, 3, 4, 0},
      {false, 4, 4, 0},
      {false, 2, 2, 0},
      {false, 0, 0, 0},
      {false, 2, 4, RECOG_PAGE_NO_ANCHOR},
      {false, 1, 2, RECOG_PAGE_NO_ANCHOR},
      {false, 0, 3, RECOG_PAGE_NO_ANCHOR},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PageCode(c.folded, c.used, c.gathered), c.code)
        << c.folded << " " << c.used << "/" << c.gathered;
  // The table compares by name and would still pass if a constant changed its value, so the
  // numbers themselves are pinned here.
  EXPECT_EQ(RECOG_PAGE_NO_ANCHOR, 69905);
  EXPECT_EQ(RECOG_ERR_DOG_EAR, 131073);
}

// The quarters are walked in the order upper-left, lower-left, upper-right, lower-right: the
// flagged ones first, then the unflagged, until three anchors are held. Within a quarter the first
// entry of the found list wins, which is why ul2 is taken and ul is not. The result may hold fewer
// than three anchors.
TEST(QuadrantSelectionTest, Table) {
  // Page 1000 x 800: the middle lines are x 499 and y 399.
  const TemplateRect ul{100, 100, 119, 119}, ll{100, 700, 119, 719}, ur{800, 100, 819, 119},
      lr{800, 700, 819, 719}, ul2{300, 100, 319, 119};
  const TemplateRect onMiddleX{489, 100, 509, 119}; // centre x 499: right-hand
  const TemplateRect onMiddleY{100, 389, 119, 409}; // centre y 399: lower
  struct Case {
    const char *what;
    std::vector<FoundAnchor> found;
    // Indexed in the walking order, so flags[1] is the lower-left quarter and flags[3] the
    // lower-right.
    bool flags[4];
    std::vector<TemplateRect> selected;
  } cases[] = {
      {"flagged quarters, lower-right only while under three",
       {Found(lr, 0, 0), Found(ur, 0, 0), Found(ll, 0, 0), Found(ul, 0, 0)},
       {true, true, true, true},
       {ul, ll, ur}},
      {"a flagged lower-right first, then the unflagged in order",
       {Found(ul, 0, 0), Found(ll, 0, 0), Found(ur, 0, 0), Found(lr, 0, 0)},
       {false, false, false, true},
       {lr, ul, ll}},
      {"one per quarter",
       {Found(ul2, 0, 0), Found(ul, 0, 0), Found(lr, 0, 0)},
       {false, false, false, false},
       {ul2, lr}},
      {"65 pixels off is dropped, 64 kept",
       {Found(ul, 65, 0), Found(ll, 0, -65), Found(ur, 64, -64)},
       {true, true, true, true},
       {ur}},
      {"middle lines count right and lower",
       {Found(onMiddleX, 0, 0), Found(onMiddleY, 0, 0)},
       {false, true, false, false},
       {onMiddleY, onMiddleX}},
  };
  // The 64-pixel limit holds for each axis by itself: ur moved by (64, -64) is kept, although the
  // straight distance is about 90 pixels, while 65 along one axis is enough to drop an anchor.
  for (const Case &c : cases) {
    std::vector<TemplateRect> rects;
    for (const FoundAnchor &anchor : SelectQuadrantAnchors(c.found, c.flags, {1000, 800}))
      rects.push_back(anchor.rcTemplate);
    // Comparing whole vectors checks the order as well as the choice, and the order shows which
    // quarters were served first.
    EXPECT_EQ(rects, c.selected) << c.what;
  }
}

TEST(ChooseThreeAnchorsTest, LeastDisplacedFirstThenWellSpread) {
  // Row and column come from the last two arguments of Found, not from these coordinates: d stands
  // in row 0 in the first call and in row 1 in the second, with the same rectangle.
  const TemplateRect a{100, 100, 119, 119}, b{900, 100, 919, 119}, c{100, 700, 119, 719},
      d{500, 110, 519, 129};
  // a is least displaced, b the next in another column; d shares the row of both and is
  // skipped, so c is the third.
  std::vector<FoundAnchor> result = ChooseThreeAnchors(
      {Found(b, 3, 0, 2, 0), Found(d, 2, 2, 1, 0), Found(a, 1, 0, 0, 0), Found(c, 4, 1, 0, 2)});
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].rcTemplate, a);
  EXPECT_EQ(result[1].rcTemplate, b);
  EXPECT_EQ(result[2].rcTemplate, c);
  // Found was given a shift of (1, 0) and stored no displacement, so the 1.0 shows that
  // ChooseThreeAnchors fills the field with the length of the shift.
  EXPECT_DOUBLE_EQ(result[0].dDisplacement, 1.0);

  // A far candidate whose displacement differs by more than its size from the best so far is
  // not taken over a nearer one.
  result = ChooseThreeAnchors(
      {Found(a, 0, 0, 0, 0), Found(b, 0, 1, 2, 0), Found(d, 0, 1, 1, 1), Found(c, 30, 30, 0, 2)});
  ASSERT_EQ(result.size(), 3u);
  // c would spread the three better, with its centre 600 pixels below the line from a to b against
  // 10 for d. But c is displaced by (30, 30), about 42 pixels, while d is displaced by 1, and the
  // difference is more than the anchors' size of about 20.
  EXPECT_EQ(result[2].rcTemplate, d);

  // Candidates sharing the row of both ends are skipped; with nothing taken the first of the
  // rest is used.
  result = ChooseThreeAnchors({Found(a, 0, 0, 0, 0), Found(b, 1, 0, 2, 0), Found(d, 2, 0, 1, 0)});
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[2].rcTemplate, d);

  // All three are given column 0 here, d too, although its rectangle lies further right. The
  // second anchor has to come from another column than the first, so no set can be made and the
  // result is empty instead of a partial one.
  EXPECT_TRUE(ChooseThreeAnchors({Found(a, 0, 0, 0, 0), Found(c, 1, 0, 0, 2), Found(d, 2, 0, 0, 1)})
                  .empty())
      << "one column";
}

// The distance is measured to the segment and not to the endless line through it. In the second
// case the foot would fall at x = 15, past the end at 10, so the distance runs to (10, 0): the
// root of 5 x 5 + 4 x 4 = 41. A segment of zero length needs its own path, because projecting onto
// it would divide by zero.
TEST(PointSegmentDistanceTest, Table) {
  struct Case {
    cv::Point2d p, a, b;
    double distance;
  } cases[] = {
      {{5, 5}, {0, 0}, {10, 0}, 5.0},              // foot on the segment
      {{15, 4}, {0, 0}, {10, 0}, std::sqrt(41.0)}, // past the end: nearest end
      {{3, 4}, {0, 0}, {0, 0}, 5.0},               // a point segment
      {{0, 10}, {10, 0}, {0, 0}, 10.0},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(PointSegmentDistance(c.p, c.a, c.b), c.distance, 1e-5)
        << c.p << " " << c.a << " " << c.b;
}

TEST(AnchorFitTest, ExactFitsAndDegenerateAnchors) {
  // Found = template turned a little, scaled and shifted; the fit must undo it.
  const cv::Matx23d forward(1.01 * std::cos(0.02), -1.01 * std::sin(0.02), 14,
                            1.01 * std::sin(0.02), 1.01 * std::cos(0.02), -9);
  // Maps the template centre, rounds it to whole pixels and builds the found box around the
  // result. The rounding keeps the fit from being the exact inverse of the forward matrix, yet the
  // three centre pairs still have to be met exactly.
  auto moved = [&](const TemplateRect &rect) {
    const cv::Point centre = RectCentre(rect);
    const cv::Vec3d p(centre.x, centre.y, 1);
    FoundAnchor anchor;
    anchor.rcTemplate = rect;
    const cv::Vec2d q = forward * p;
    const int x = static_cast<int>(std::lround(q[0])), y = static_cast<int>(std::lround(q[1]));
    anchor.rcFound = {x - 10, y - 10, x + 10, y + 10};
    return anchor;
  };
  const std::vector<FoundAnchor> three = {moved({100, 100, 120, 120}), moved({900, 120, 920, 140}),
                                          moved({110, 1200, 130, 1220})};
  // Three point pairs give six equations for the six numbers of an affine map, so nothing is
  // averaged and the rounded centres come back within 1e-6. The fit leads from the scan to the
  // template, the opposite direction to the forward matrix.
  const std::optional<cv::Mat> threeFit = FitThreeAnchors(three);
  ASSERT_TRUE(threeFit);
  const cv::Matx23d fit = *threeFit;
  for (const FoundAnchor &anchor : three) {
    const cv::Point f = RectCentre(anchor.rcFound), t = RectCentre(anchor.rcTemplate);
    const cv::Vec2d back = fit * cv::Vec3d(f.x, f.y, 1);
    EXPECT_NEAR(back[0], t.x, 1e-6);
    EXPECT_NEAR(back[1], t.y, 1e-6);
  }

  // The centres are (110, 110), (510, 510) and (910, 912), two pixels off a straight line. The fit
  // has to refuse nearly collinear anchors as well as exactly collinear ones, since a tiny error
  // across the line would be blown up over the page.
  const std::vector<FoundAnchor> collinear = {Found({100, 100, 120, 120}, 0, 0),
                                              Found({500, 500, 520, 520}, 0, 0),
                                              Found({900, 902, 920, 922}, 0, 0)};
  EXPECT_FALSE(FitThreeAnchors(collinear));
  // The first two anchors are the same, which leaves two distinct points for six unknowns.
  const std::vector<FoundAnchor> coincident = {Found({100, 100, 120, 120}, 0, 0),
                                               Found({100, 100, 120, 120}, 0, 0),
                                               Found({900, 100, 920, 120}, 0, 0)};
  EXPECT_FALSE(FitThreeAnchors(coincident));

  // Both anchors were found 5 to the right and 3 up, so the fit has to move the page by (-5, 3),
  // with scale 1 and no turn.
  const std::optional<cv::Mat> twoFit =
      FitTwoAnchors({Found({100, 100, 120, 120}, 5, -3), Found({900, 1100, 920, 1120}, 5, -3)});
  ASSERT_TRUE(twoFit);
  const cv::Mat &matrix = *twoFit;
  EXPECT_NEAR(matrix.at<double>(0, 0), 1.0, 1e-9);
  EXPECT_NEAR(matrix.at<double>(0, 2), -5.0, 1e-9);
  EXPECT_NEAR(matrix.at<double>(1, 2), 3.0, 1e-9);
  EXPECT_NEAR(matrix.at<double>(0, 1), 0.0, 1e-9) << "a shifted page is not turned";
  // A page scanned 2 degrees askew and 1 % large is straightened, not only moved: both anchors
  // land on their template places.
  {
    const double angle = 2.0 * CV_PI / 180.0;
    const cv::Matx23d scan(1.01 * std::cos(angle), -1.01 * std::sin(angle), 30.0,
                           1.01 * std::sin(angle), 1.01 * std::cos(angle), -12.0);
    std::vector<FoundAnchor> anchors;
    for (const TemplateRect &rect : {TemplateRect{100, 100, 120, 120}, {1500, 2100, 1520, 2120}}) {
      FoundAnchor anchor;
      anchor.rcTemplate = rect;
      // Only the upper-left corner is mapped, and the box keeps its size and stays upright. That
      // puts both found centres off by nearly the same small vector, which cancels out in the
      // direction from one anchor to the other.
      const cv::Vec2d at = scan * cv::Vec3d(rect.left, rect.top, 1.0);
      const int x = static_cast<int>(std::lround(at[0]));
      const int y = static_cast<int>(std::lround(at[1]));
      anchor.rcFound = {x, y, x + 20, y + 20};
      anchors.push_back(anchor);
    }
    const std::optional<cv::Mat> skewFit = FitTwoAnchors(anchors);
    ASSERT_TRUE(skewFit);
    const cv::Matx23d fit(*skewFit);
    for (const FoundAnchor &anchor : anchors) {
      const cv::Vec2d back = fit * cv::Vec3d(anchor.rcFound.left + 10, anchor.rcFound.top + 10, 1);
      EXPECT_NEAR(back[0], anchor.rcTemplate.left + 10, 1.0);
      EXPECT_NEAR(back[1], anchor.rcTemplate.top + 10, 1.0);
    }
    // The fit undoes the scan, so its turn is the negative angle. Rounding moves an anchor by less
    // than a pixel, and over the 2441 pixels between the anchors that is well inside 0.002
    // radians.
    EXPECT_NEAR(std::atan2(fit(1, 0), fit(0, 0)), -angle, 0.002);
  }
  // The template places differ but the found centres coincide, so the found pair has no length and
  // no direction from which a scale or a turn could be taken.
  FoundAnchor onTop = Found({900, 1100, 920, 1120}, 0, 0);
  onTop.rcFound = {100, 100, 120, 120};
  EXPECT_FALSE(FitTwoAnchors({Found({100, 100, 120, 120}, 0, 0), onTop}))
      << "two found centres on one spot";

  // The shift is template minus found: an anchor found 7 to the right and 4 up gives (-7, 4). The
  // title shift is negated in the same way.
  const cv::Matx23d shift = ShiftByAnchor(Found({100, 100, 120, 120}, 7, -4));
  EXPECT_EQ(shift, cv::Matx23d(1, 0, -7, 0, 1, 4));
  const int title[2] = {12, -5};
  EXPECT_EQ(cv::Matx23d(TitleShift(title)), cv::Matx23d(1, 0, -12, 0, 1, 5));
}

// A page with one anchor is straightened through that anchor and the title the attach found.
TEST(AnchorFitTest, OneAnchorAndTheTitle) {
  const TemplateRect anchorRect{63, 63, 109, 93};
  const TemplateRect title{310, 114, 1343, 178};
  // Integer division gives whole-pixel centres: the anchor's is (86, 78), and the title's is (826,
  // 146), since 1653 / 2 drops its half. The two lie about 743 pixels apart, the base on which the
  // turn is measured.
  const auto centre = [](const TemplateRect &r) {
    return cv::Vec3d((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1.0);
  };
  // Scanned 1.5 degrees askew and 0.5 % small, as a 200-dpi A4 page may be.
  const double angle = 1.5 * CV_PI / 180.0;
  const cv::Matx23d scan(0.995 * std::cos(angle), -0.995 * std::sin(angle), 14.0,
                         0.995 * std::sin(angle), 0.995 * std::cos(angle), -9.0);
  const cv::Vec2d anchorAt = scan * centre(anchorRect);
  const cv::Vec2d titleAt = scan * centre(title);
  const cv::Vec2d titleFrom(centre(title)[0], centre(title)[1]);
  // The title's shift is the way its centre moved, rounded to whole pixels. An error in it grows
  // with the distance from the anchor: the option checked below lies about 2550 pixels away, 3.4
  // times the base, which is why 4 pixels are allowed there.
  const int shift[2] = {static_cast<int>(std::lround(titleAt[0] - titleFrom[0])),
                        static_cast<int>(std::lround(titleAt[1] - titleFrom[1]))};
  const FoundAnchor anchor =
      Found(anchorRect, static_cast<int>(std::lround(anchorAt[0] - centre(anchorRect)[0])),
            static_cast<int>(std::lround(anchorAt[1] - centre(anchorRect)[1])));
  // The second point pair is the title's centre and that centre plus the shift. With the anchor's
  // pair this fixes turn, scale and shift.
  const std::optional<cv::Mat> fit = FitAnchorAndTitle(anchor, title, shift);
  ASSERT_TRUE(fit);
  // The last option of the page, 2200 pixels below the anchor, lands within a few pixels of its
  // box; the anchor's shift alone leaves it some 60 pixels away.
  const cv::Vec3d option(1500.0, 2200.0, 1.0);
  const cv::Vec2d scanned = scan * option;
  const cv::Vec2d straightened = cv::Matx23d(*fit) * cv::Vec3d(scanned[0], scanned[1], 1.0);
  EXPECT_LT(cv::norm(straightened - cv::Vec2d(option[0], option[1])), 4.0);
  const cv::Vec2d shifted =
      cv::Matx23d(ShiftByAnchor(anchor)) * cv::Vec3d(scanned[0], scanned[1], 1.0);
  EXPECT_GT(cv::norm(shifted - cv::Vec2d(option[0], option[1])), 40.0);

  // A title found where no scan puts it is no second point: the caller keeps the anchor's shift.
  struct Case {
    const char *what;
    TemplateRect title;
    // How far the title was found from its template place. The anchor itself is not moved in these
    // cases, so the vector from anchor to title, (740, 68) in the template, becomes (740 + dx, 68
    // + dy) in the scan.
    int dx, dy;
  } refused[] = {
      {"turned 4.5 degrees", title, 0, 58},
      {"7 % larger", title, 52, 4},
      {"a title without extent", {310, 114, 310, 114}, 0, 0},
      {"the title on the anchor", {63, 63, 109, 93}, 0, 0},
  };
  // With (0, 58) the vector becomes (740, 126), turned by about 4.4 degrees. With (52, 4) it
  // becomes (792, 72), 795 pixels against 743, which is 7 % longer at nearly the same angle. So
  // the turn and the scale are each refused on their own.
  for (const Case &c : refused) {
    const int off[2] = {c.dx, c.dy};
    EXPECT_FALSE(FitAnchorAndTitle(Found(anchorRect, 0, 0), c.title, off)) << c.what;
  }
  // The vector becomes (741, 81): turned by one degree and longer by 0.3 %, which a real scan may
  // well be.
  const int small[2] = {1, 13};
  EXPECT_TRUE(FitAnchorAndTitle(Found(anchorRect, 0, 0), title, small)) << "turned 1 degree";
}

} // namespace
