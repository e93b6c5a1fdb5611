#include <quillon/grey_conversion.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat LibraryGrey(const cv::Mat &bgra) {
  cv::Mat grey;
  cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
  return grey;
}

cv::Mat OurGrey(const cv::Mat &bgra) {
  cv::Mat grey(bgra.size(), CV_8UC1);
  quillon::BgraToGrey(bgra, grey);
  return grey;
}

int Differing(const cv::Mat &a, const cv::Mat &b) { return cv::countNonZero(a != b); }

// Every blue, green and red, each with another alpha: the greys the image library gives.
TEST(BgraToGrey, MatchesTheLibraryOnEveryColour) {
  cv::Mat bgra(4096, 4096, CV_8UC4);
  for (int i = 0; i < 1 << 24; ++i) {
    uchar *pixel = bgra.data + 4 * static_cast<std::size_t>(i);
    pixel[0] = static_cast<uchar>(i);
    pixel[1] = static_cast<uchar>(i >> 8);
    pixel[2] = static_cast<uchar>(i >> 16);
    pixel[3] = static_cast<uchar>(i * 7);
  }
  EXPECT_EQ(Differing(OurGrey(bgra), LibraryGrey(bgra)), 0);
}

// Widths around the 32-pixel steps, and a part of a larger image (rows further apart than wide).
TEST(BgraToGrey, MatchesTheLibraryOnOddWidthsAndParts) {
  cv::Mat noise(40, 300, CV_8UC4);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
  for (int width : {1, 7, 31, 32, 33, 63, 64, 65, 299}) {
    const cv::Mat part = noise(cv::Rect(300 - width, 3, width, 37));
    EXPECT_EQ(Differing(OurGrey(part), LibraryGrey(part)), 0) << "width " << width;
  }
}

TEST(BgraToGrey, OtherImagesGoToTheLibrary) {
  cv::Mat bgr(5, 9, CV_8UC3, cv::Scalar(10, 200, 90));
  cv::Mat grey;
  quillon::BgraToGrey(bgr, grey);
  cv::Mat expected;
  cv::cvtColor(bgr, expected, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(Differing(grey, expected), 0);
}

} // namespace
