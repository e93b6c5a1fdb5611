#include <quillon/title_region.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "tarnis.h"

namespace quillon {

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
  const double cut = cv::threshold(even, print, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // Anti-aliased edges of faint strokes stay; only what is nearer paper than print goes.
  cv::Mat paper = even > (cut + 255.0) / 2;
  even.setTo(255, paper);
  return even;
}

} // namespace quillon
