#include <quillon/title_region.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "tarnis.h"

namespace quillon {

namespace {

// A dark run along a row longer than this many times the region's height is no stroke of a glyph
// (a glyph is about as wide as it is tall, and glyphs stand apart): it is a line through the
// title, a ruler's or a pen's.
constexpr int kLineHeights = 2;

// Takes the lines through the region out of its grey: each pixel of one becomes the lighter of
// the greys just above and below it, so a stroke that crosses the line stays whole.
void RemoveLinesThrough(cv::Mat &grey, const cv::Mat &print) {
  const int length = kLineHeights * grey.rows;
  if (length >= grey.cols)
    return;
  // A line a little askew steps from row to row: widened by a row each way it runs unbroken.
  cv::Mat lines;
  cv::dilate(print, lines, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 3)));
  cv::morphologyEx(lines, lines, cv::MORPH_OPEN,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(length, 1)));
  if (cv::countNonZero(lines) == 0)
    return;
  for (int x = 0; x < grey.cols; ++x)
    for (int y = 0; y < grey.rows; ++y) {
      if (lines.at<unsigned char>(y, x) == 0)
        continue;
      int last = y;
      while (last + 1 < grey.rows && lines.at<unsigned char>(last + 1, x) != 0)
        ++last;
      const unsigned char above = y > 0 ? grey.at<unsigned char>(y - 1, x) : 255;
      const unsigned char below = last + 1 < grey.rows ? grey.at<unsigned char>(last + 1, x) : 255;
      for (int k = y; k <= last; ++k)
        grey.at<unsigned char>(k, x) = std::max(above, below);
      y = last;
    }
}

} // namespace

cv::Mat LevelledTitleRegion(const cv::Mat &page, const cv::Rect &found) {
  const cv::Mat cut = page(found);
  const double angle = tarnis::LevellingAngle(cut);
  if (angle == 0.0)
    return cut;
  // Maps the level region's pixels to the page's: turned about the found region's centre.
  cv::Mat turn = cv::getRotationMatrix2D(
      cv::Point2f(found.x + (found.width - 1) / 2.0F, found.y + (found.height - 1) / 2.0F), angle,
      1.0);
  turn.at<double>(0, 2) -= found.x;
  turn.at<double>(1, 2) -= found.y;
  cv::Mat level;
  cv::warpAffine(page, level, turn, found.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return level;
}

cv::Mat TitlePrintOnly(const cv::Mat &region) {
  if (region.empty() || region.type() != CV_8UC1)
    return region;
  // The paper's light: the region closed over its strokes, which are far thinner than its height.
  const int reach = std::max(3, region.rows / 3) | 1;
  cv::Mat light;
  cv::morphologyEx(region, light, cv::MORPH_CLOSE,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(reach, reach)), {-1, -1}, 1,
                   cv::BORDER_REPLICATE);
  cv::Mat even;
  cv::divide(region, cv::max(light, 1), even, 255.0);
  cv::Mat print;
  const double cut = cv::threshold(even, print, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  RemoveLinesThrough(even, print);
  // Anti-aliased edges of faint strokes stay; only what is nearer paper than print goes.
  cv::Mat paper = even > (cut + 255.0) / 2;
  even.setTo(255, paper);
  return even;
}

} // namespace quillon
