/*
 * Reduces BGRA or BGR to one grey channel; other images are cloned, so the result never shares the
 * caller's pixels.
 */
#include "fennix/grey_image.h"

#include <opencv2/imgproc.hpp>

namespace fennix {

cv::Mat GreyFromImage(const cv::Mat &image) {
  cv::Mat grey;
  switch (image.channels()) {
  case 4:
    cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    break;
  case 3:
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    break;
  default:
    grey = image.clone();
    break;
  }
  return grey;
}

} // namespace fennix
