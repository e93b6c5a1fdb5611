#include <quillon/title_region.h>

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

} // namespace quillon
