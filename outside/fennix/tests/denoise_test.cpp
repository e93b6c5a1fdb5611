// Denoising: specks on the paper go, the print stays, on every built-in layout.
#include <climits>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editor_calls.h"
#include "fennix.h"
#include "fennix/denoise.h"
#include "layout_pages.h"
#include "speckled_page.h"

namespace {

// Shared by the two tests that go through the layouts; the size test below passes 12 as well,
// where a 12 x 12 square is already too large to remove.
constexpr int kEditorLevel = 12;

TEST(DenoiseTest, LeavesEveryPrintedPageAsItIs) {
  for (const std::string &layout : LayoutNames())
    for (int side = 0; side < 2; ++side) {
      // PagesOf hands out pages kept for the whole program and Denoise writes in place, so work on
      // a clone; otherwise later tests would compare against altered pages.
      cv::Mat page = PagesOf(layout).bgra[side].clone();
      EXPECT_EQ(fennix::Denoise(page, kEditorLevel), 0) << layout << " side " << side;
      EXPECT_EQ(cv::norm(page, PagesOf(layout).bgra[side], cv::NORM_INF), 0.0)
          << layout << " side " << side;
    }
}

TEST(DenoiseTest, RemovesSpecksOfOneToTenPixelsFromGreyColourAndBgraPages) {
  for (const std::string &layout : LayoutNames()) {
    const LayoutPages &pages = PagesOf(layout);
    // One page of 1, one of 3 and one of 4 channels. The list copies only Mat headers, so these
    // still share the cached pixels until the clone below.
    for (const cv::Mat &blank : {pages.grey[0], pages.bgr[0], pages.bgra[1]}) {
      SCOPED_TRACE(layout + " channels " + std::to_string(blank.channels()));
      cv::Mat page = blank.clone();
      const int specks = AddSpecks(page, 60, 7);
      // Stop if fewer specks were placed than asked for, since the removal count below is compared
      // with this number.
      ASSERT_EQ(specks, 60);
      EXPECT_EQ(fennix::Denoise(page, kEditorLevel), specks);
      EXPECT_EQ(cv::norm(page, blank, cv::NORM_INF), 0.0);
    }
  }
}

TEST(DenoiseTest, KeepsSpecksAsLargeAsTheLevelAndSpecksBesideInk) {
  cv::Mat page(200, 300, CV_8UC1, cv::Scalar(250));
  cv::rectangle(page, cv::Rect(20, 20, 12, 12), cv::Scalar(10), cv::FILLED); // as large as 12
  cv::rectangle(page, cv::Rect(120, 40, 60, 30), cv::Scalar(20), 1);         // an outline
  cv::rectangle(page, cv::Rect(185, 50, 3, 3), cv::Scalar(20), cv::FILLED);  // 4 px beside it
  cv::rectangle(page, cv::Rect(60, 150, 5, 5), cv::Scalar(30), cv::FILLED);  // alone
  const cv::Mat before = page.clone();
  EXPECT_EQ(fennix::Denoise(page, 12), 1);
  cv::Mat changed = page != before;
  // The changed area must contain the whole 5 x 5 speck, but it may reach beyond it, so a
  // rewritten margin around the speck passes.
  EXPECT_EQ(cv::boundingRect(changed) & cv::Rect(60, 150, 5, 5), cv::Rect(60, 150, 5, 5));
  // Rows 0 to 139 hold the three shapes that must stay, so not one pixel may differ there.
  EXPECT_EQ(cv::countNonZero(changed(cv::Rect(0, 0, 300, 140))), 0);
  EXPECT_EQ(page.at<uchar>(152, 62), 250) << "the speck takes the paper's grey";
}

TEST(DenoiseTest, RefusesOtherImageTypesAndLevelsBelowOne) {
  cv::Mat floats(10, 10, CV_32FC1, cv::Scalar(1));
  cv::Mat two(10, 10, CV_8UC2, cv::Scalar(1, 1));
  cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(255));
  EXPECT_EQ(fennix::Denoise(floats, 12), -1);
  EXPECT_EQ(fennix::Denoise(two, 12), -1);
  EXPECT_EQ(fennix::Denoise(grey, 0), -1);
}

// A speck cannot be larger than the page: a level beyond its longer side is refused and the
// page left as it is (a level near INT_MAX overflowed the neighbourhood of each speck).
TEST(DenoiseTest, RefusesALevelBeyondThePageAndLeavesThePage) {
  const cv::Mat printed = PagesOf("a4-150").bgra[0];
  cv::Mat page = printed.clone();
  const int longer = std::max(page.cols, page.rows);
  for (const int level : {INT_MAX, INT_MAX - 1, INT_MAX / 2, longer + 1}) {
    EXPECT_EQ(fennix::Denoise(page, level), -1) << level;
    interfaceP fennix;
    EXPECT_EQ(fennix.InterfaceDenoise(page.data, static_cast<int>(page.step * page.rows), 4,
                                      page.cols, page.rows, static_cast<int>(page.step), level),
              FENNIX_BAD_ARGUMENT)
        << level;
    EXPECT_EQ(cv::norm(page, printed, cv::NORM_INF), 0.0) << level;
  }
  // The longer side itself is the largest level accepted. With longer + 1 refused above, this pins
  // the limit from both sides.
  EXPECT_GE(fennix::Denoise(page, longer), 0);
}

} // namespace
