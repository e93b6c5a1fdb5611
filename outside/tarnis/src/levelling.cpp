#include "levelling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tarnis.h"

namespace tarnis {

cv::Mat InkMask(const cv::Mat &grey) {
  cv::Mat ink;
  cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  return ink;
}

// The turn whose row profile of ink is sharpest. Titles come from scans that are not yet
// straightened, and a line read askew loses strokes (末 reads as 未).
double LevellingAngleOfInk(const cv::Mat &ink) {
  constexpr int kTenths = 30;
  std::vector<cv::Point> points;
  cv::findNonZero(ink, points);
  if (points.empty())
    return 0.0;
  std::vector<int> profile(ink.rows + ink.cols + 2);
  const int offset = ink.cols / 2 + 1; // rows of a turned point stay within the profile
  double bestSharpness = -1.0;
  double bestAngle = 0.0;
  // From level outwards, so that a tie keeps the smaller turn.
  for (int step = 0; step <= 2 * kTenths; ++step) {
    const int tenths = (step % 2 == 0 ? 1 : -1) * ((step + 1) / 2);
    const double radians = tenths * 0.1 * CV_PI / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    std::fill(profile.begin(), profile.end(), 0);
    for (const cv::Point &p : points)
      ++profile[static_cast<int>(std::lround(p.y * c - p.x * s)) + offset];
    double sharpness = 0.0;
    for (const int count : profile)
      sharpness += static_cast<double>(count) * count;
    if (sharpness > bestSharpness) {
      bestSharpness = sharpness;
      bestAngle = tenths * 0.1;
    }
  }
  return bestAngle;
}

double LevellingAngle(const cv::Mat &grey) {
  if (grey.empty())
    return 0.0;
  cv::Mat one = grey;
  if (grey.channels() != 1)
    cv::cvtColor(grey, one, grey.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return LevellingAngleOfInk(InkMask(one));
}

} // namespace tarnis
