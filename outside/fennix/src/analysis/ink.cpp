/*
 * Takes the paper's brightness from a histogram, sets the ink threshold as a share of it, and
 * marks darker pixels 255 in a mask.
 */
#include "fennix/ink.h"

#include <array>
#include <mutex>

#include <opencv2/core/utility.hpp>

#include <opencv2/imgproc.hpp>

namespace fennix {

int PaperGrey(const cv::Mat &grey) {
  // Counted a stripe of rows to a thread: a page at the size limit is 70 million pixels.
  std::array<long long, 256> histogram{};
  std::mutex merge;
  cv::parallel_for_(cv::Range(0, grey.rows), [&](const cv::Range &rows) {
    std::array<long long, 256> counts{};
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar *row = grey.ptr<uchar>(y);
      for (int x = 0; x < grey.cols; ++x)
        ++counts[row[x]];
    }
    // Each stripe counts privately, so the lock is taken once per stripe, not per pixel.
    const std::lock_guard lock(merge);
    for (int value = 0; value < 256; ++value)
      histogram[value] += counts[value];
  });
  const long long total = static_cast<long long>(grey.total());
  long long below = 0;
  int paper = 255;
  for (int value = 0; value < 256; ++value) {
    below += histogram[value];
    // The lowest grey with nine tenths of the pixels at or below it; an empty image gives 0.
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
  InkMask(grey, threshold, mask);
  return mask;
}

void InkMask(const cv::Mat &grey, int threshold, cv::Mat &mask) {
  // The inverted threshold includes its limit, hence the - 1: paper 200 gives threshold 130, so
  // 129 is ink and 130 is not.
  cv::threshold(grey, mask, threshold - 1, 255, cv::THRESH_BINARY_INV);
}

} // namespace fennix
