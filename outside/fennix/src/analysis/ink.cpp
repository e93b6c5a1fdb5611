#include "fennix/ink.h"

#include <array>

#include <opencv2/imgproc.hpp>

namespace fennix {

int PaperGrey(const cv::Mat &grey) {
  std::array<long long, 256> histogram{};
  for (int y = 0; y < grey.rows; ++y) {
    const uchar *row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x)
      ++histogram[row[x]];
  }
  const long long total = static_cast<long long>(grey.total());
  long long below = 0;
  int paper = 255;
  for (int value = 0; value < 256; ++value) {
    below += histogram[value];
    if (below * 10 >= total * 9) {
      paper = value;
      break;
    }
  }
  return paper;
}

int InkThreshold(const cv::Mat &grey) { return PaperGrey(grey) * 65 / 100; }

cv::Mat InkMask(const cv::Mat &grey, int threshold) {
  cv::Mat mask;
  cv::threshold(grey, mask, threshold - 1, 255, cv::THRESH_BINARY_INV);
  return mask;
}

} // namespace fennix
