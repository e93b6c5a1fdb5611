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

namespace {

// One mask row's ink as counts before each column: the ink of columns [a, b) is
// before[b] - before[a].
struct InkRow {
  int y;
  int first; // first and last column holding ink
  int last;
  const int *before;
};

// std::lround for the small values of a turned row, without the library call: the
// difference from the truncated value is exact.
long RoundHalfAway(double value) {
  long whole = static_cast<long>(value);
  const double rest = value - static_cast<double>(whole);
  whole += rest >= 0.5 ? 1 : 0;
  whole -= rest <= -0.5 ? 1 : 0;
  return whole;
}

// Adds each ink pixel of row to the profile bin its turned row rounds to: ink.y * c - x * s,
// rounded half away from zero, as for every pixel on its own. That rounding moves one way along
// a row, by at most one bin a pixel, so the row falls into runs of one bin; each run's end is
// estimated from where the line crosses the bin's edge and checked pixel by pixel.
void AddTurnedRow(const InkRow &row, double c, double s, int offset, std::vector<int> &profile) {
  const double level = row.y * c;
  const auto bin = [&](int x) { return RoundHalfAway(level - x * s); };
  long k = bin(row.first);
  if (s == 0.0) {
    profile[static_cast<int>(k) + offset] += row.before[row.last + 1] - row.before[row.first];
    return;
  }
  const double inverse = 1.0 / s;
  const double edge = s > 0.0 ? 0.5 : -0.5;
  const long step = s > 0.0 ? -1 : 1;
  for (int x = row.first;;) {
    const double estimate = std::floor((level - (k - edge)) * inverse);
    int end = static_cast<int>(
        std::clamp(estimate, static_cast<double>(x), static_cast<double>(row.last)));
    long next = k + step;
    if (bin(end) == k) {
      while (end < row.last) {
        next = bin(end + 1);
        if (next != k)
          break;
        ++end;
      }
    } else {
      do
        --end;
      while (bin(end) != k);
    }
    profile[static_cast<int>(k) + offset] += row.before[end + 1] - row.before[x];
    if (end == row.last)
      return;
    x = end + 1;
    k = next;
  }
}

} // namespace

// The turn whose row profile of ink is sharpest. Titles come from scans that are not yet
// straightened, and a line read askew loses strokes (末 reads as 未).
double LevellingAngleOfInk(const cv::Mat &ink) {
  constexpr int kTenths = 30;
  if (ink.empty())
    return 0.0;
  CV_Assert(ink.type() == CV_8UC1);
  std::vector<int> before(static_cast<std::size_t>(ink.rows) * (ink.cols + 1));
  std::vector<InkRow> rows;
  for (int y = 0; y < ink.rows; ++y) {
    const uchar *in = ink.ptr<uchar>(y);
    int *counts = before.data() + static_cast<std::size_t>(y) * (ink.cols + 1);
    InkRow row{y, -1, -1, counts};
    counts[0] = 0;
    for (int x = 0; x < ink.cols; ++x) {
      const int isInk = in[x] != 0 ? 1 : 0;
      counts[x + 1] = counts[x] + isInk;
      if (isInk) {
        if (row.first < 0)
          row.first = x;
        row.last = x;
      }
    }
    if (row.first >= 0)
      rows.push_back(row);
  }
  if (rows.empty())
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
    for (const InkRow &row : rows)
      AddTurnedRow(row, c, s, offset, profile);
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
