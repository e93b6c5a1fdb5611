// Dust streaks down a scan and lines across a page are lifted out; print that stops short of the
// paper's edges stays.
#include <array>
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/scan_streaks.h>

namespace {

// A page of paper at 240 with a printed frame whose sides run down most of it and a filled box.
cv::Mat Page() {
  cv::Mat page(1200, 800, CV_8UC1, cv::Scalar(240));
  cv::rectangle(page, cv::Rect(100, 60, 600, 1080), cv::Scalar(20), 2);
  cv::rectangle(page, cv::Rect(380, 500, 40, 28), cv::Scalar(50), cv::FILLED);
  return page;
}

TEST(FeedStreaks, AStreakIsLiftedAndPrintUnderItKeepsItsGrey) {
  for (const double share : {0.25, 0.55, 0.66}) {
    for (const int width : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(share) + " " + std::to_string(width));
      const cv::Mat clean = Page();
      cv::Mat dusty = clean.clone();
      cv::Mat strip = dusty.colRange(400, 400 + width);
      strip.convertTo(strip, -1, share);
      EXPECT_EQ(quillon::RemoveFeedStreaks(dusty), width);
      cv::Mat difference;
      cv::absdiff(dusty, clean, difference);
      // Paper back to its grey; the filled box under the streak as dark as beside it.
      EXPECT_LE(cv::mean(difference.colRange(400, 400 + width))[0], 3.0);
      EXPECT_LE(dusty.at<unsigned char>(510, 400), 60);
    }
  }
}

// Streaks a column or two apart: each is lifted against the paper beside the pair, not against
// the other streak.
TEST(FeedStreaks, StreaksSideBySideAreEachLifted) {
  for (const int gap : {0, 1, 2, 3}) {
    SCOPED_TRACE("gap " + std::to_string(gap));
    const cv::Mat clean = Page();
    cv::Mat dusty = clean.clone();
    cv::Mat first = dusty.colRange(400, 402);
    first.convertTo(first, -1, 0.8);
    cv::Mat second = dusty.colRange(402 + gap, 405 + gap);
    second.convertTo(second, -1, 0.6);
    EXPECT_EQ(quillon::RemoveFeedStreaks(dusty), 5);
    cv::Mat difference;
    cv::absdiff(dusty, clean, difference);
    EXPECT_LE(cv::mean(difference.colRange(400, 405 + gap))[0], 3.0);
    EXPECT_LE(dusty.at<unsigned char>(510, 400), 60);
  }
}

// A small-print page: a column of bubbles 11 pixels across with grey letters in them, a streak
// three pixels wide down through them, scanner noise and JPEG over it all. Each of the streak's
// columns is lifted, though print and the codec leave some rows of each no darker than beside.
TEST(FeedStreaks, AStreakThroughSmallPrintIsLiftedWhole) {
  cv::Mat clean(880, 680, CV_8UC1, cv::Scalar(236));
  for (int y = 60; y < 820; y += 17) {
    cv::circle(clean, {282, y}, 5, cv::Scalar(90), 1, cv::LINE_AA);
    cv::putText(clean, "D", {279, y + 3}, cv::FONT_HERSHEY_PLAIN, 0.6, cv::Scalar(150), 1,
                cv::LINE_AA);
  }
  cv::Mat dusty = clean.clone();
  cv::Mat strip = dusty.colRange(281, 284);
  strip.convertTo(strip, -1, 0.6);
  cv::RNG random(5);
  for (cv::Mat *page : {&clean, &dusty}) {
    cv::Mat noise(page->size(), CV_16SC1);
    random.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::Mat noisy;
    page->convertTo(noisy, CV_16SC1);
    noisy += noise;
    noisy.convertTo(*page, CV_8UC1);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", *page, bytes, {cv::IMWRITE_JPEG_QUALITY, 75});
    *page = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
  }
  EXPECT_GE(quillon::RemoveFeedStreaks(dusty), 3);
  for (int x = 281; x < 284; ++x)
    EXPECT_NEAR(cv::mean(dusty.col(x))[0], cv::mean(clean.col(x))[0], 4.0) << "column " << x;
}

TEST(FeedStreaks, PrintedLinesAndPaperStayAsScanned) {
  cv::Mat page = Page();
  // A long rule down the page that stops 30 pixels from its edges, and a pale line.
  cv::line(page, {600, 30}, {600, 1169}, cv::Scalar(30), 2);
  cv::line(page, {300, 0}, {300, 1199}, cv::Scalar(225), 1);
  const cv::Mat before = page.clone();
  EXPECT_EQ(quillon::RemoveFeedStreaks(page), 0);
  EXPECT_EQ(cv::norm(page, before, cv::NORM_INF), 0.0);
}

// A registered page at 80 dpi: paper at 236, a printed frame, rows of small bubbles, and a mark
// in the row at y 420. Beyond x 670 the page is white where the scan did not reach.
constexpr int kScanRight = 670;
const std::array<cv::Point2f, 4> kScan = {{{0, 0}, {kScanRight, 0}, {kScanRight, 880}, {0, 880}}};

cv::Mat BubblePage() {
  cv::Mat page(880, 680, CV_8UC1, cv::Scalar(236));
  cv::rectangle(page, cv::Rect(40, 30, 600, 820), cv::Scalar(30), 2);
  for (int y = 100; y < 800; y += 40)
    for (int x = 80; x < 620; x += 30)
      cv::circle(page, {x, y}, 5, cv::Scalar(90), 1, cv::LINE_AA);
  cv::circle(page, {200, 420}, 5, cv::Scalar(40), cv::FILLED);
  page.colRange(kScanRight, page.cols).setTo(255);
  return page;
}

// Darkens the page as the scan saw it (its print and marks as much as its paper) about a line a
// few rows lower at the right than at the left, as a page in perspective leaves it: a crease
// (depth at the line, a Gaussian of sigma rows) or a line width rows wide.
cv::Mat Crossed(const cv::Mat &clean, double depth, double sigma, int width) {
  cv::Mat page = clean.clone();
  for (int x = 0; x < kScanRight; ++x) {
    const double middle = 420 + 3.0 * x / page.cols;
    for (int y = 400; y < 440; ++y) {
      const double d = y - middle;
      const double factor = sigma > 0 ? 1 - depth * std::exp(-d * d / (2 * sigma * sigma))
                            : d >= 0 && d < width ? 1 - depth
                                                  : 1.0;
      page.at<unsigned char>(y, x) =
          cv::saturate_cast<unsigned char>(page.at<unsigned char>(y, x) * factor);
    }
  }
  return page;
}

// A fold or a line through a row of bubbles is lifted: the bubbles along it as light inside as
// the others, their outlines kept, the mark on it as dark as it was; though a caption just above
// it leaves few columns of paper there to measure against, and the scan stops short of the
// page's right edge.
TEST(LinesAcross, AFoldOrALineThroughARowOfBubblesIsLifted) {
  const cv::Mat plain = BubblePage();
  // Small print over the first bubbles, 15 rows above the line.
  cv::Mat captioned = plain.clone();
  for (int x = 70; x < 260; x += 3)
    captioned(cv::Rect(x, 403, 2, 5)).setTo(60);
  const struct {
    const char *what;
    const cv::Mat &clean;
    cv::Mat page;
  } cases[] = {{"crease", plain, Crossed(plain, 0.28, 3.0, 0)},
               {"line", plain, Crossed(plain, 1.0 - 80.0 / 255, 0, 2)},
               {"crease under a caption", captioned, Crossed(captioned, 0.28, 3.0, 0)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    cv::Mat page = c.page.clone();
    EXPECT_EQ(quillon::RemoveLinesAcross(page, kScan), 1);
    for (int x = 80; x < 620; x += 30) {
      if (x == 200)
        continue;
      // Crossed, the middle of a bubble is at 180 or darker; where a thin line steps to the
      // next row inside one, a little of it may stay.
      EXPECT_GE(cv::mean(page(cv::Rect(x - 2, 418, 5, 5)))[0], 200.0)
          << "inside the bubble at " << x;
      for (int y = 419; y <= 421; ++y)
        EXPECT_LE(page.at<unsigned char>(y, x + 5), 150) << "its outline at " << x << ", " << y;
    }
    EXPECT_LE(cv::mean(page(cv::Rect(197, 417, 7, 7)))[0], 50.0) << "the mark";
    cv::Mat difference;
    cv::absdiff(page, c.clean, difference);
    EXPECT_LE(cv::mean(difference.rowRange(400, 440))[0], 4.0);
  }
}

// Print that stops short of the scan's edges, and a shadow's edge across the page, stay as
// scanned.
TEST(LinesAcross, PrintAndAShadowsEdgeStayAsScanned) {
  cv::Mat page = BubblePage();
  cv::line(page, {10, 600}, {kScanRight - 11, 600}, cv::Scalar(30), 2);
  cv::Mat top = page(cv::Rect(0, 0, kScanRight, 200));
  top.convertTo(top, -1, 0.75);
  const cv::Mat before = page.clone();
  EXPECT_EQ(quillon::RemoveLinesAcross(page, kScan), 0);
  EXPECT_EQ(cv::norm(page, before, cv::NORM_INF), 0.0);
}

} // namespace
