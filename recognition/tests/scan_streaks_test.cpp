// Dust streaks down a scan are lifted out; print that stops short of the paper's edges stays.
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

} // namespace
