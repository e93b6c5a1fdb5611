#include "fennix/grey_image.h"

#include <vector>

#include <opencv2/imgcodecs.hpp>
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

std::string EncodeGreyPng(const cv::Mat &grey) {
  std::vector<uchar> bytes;
  // The fastest deflate level: a page is set up every time it is scanned, turned or denoised,
  // and the file is only a few percent larger.
  if (!cv::imencode(".png", grey, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1}))
    return {};
  return std::string(bytes.begin(), bytes.end());
}

} // namespace fennix
