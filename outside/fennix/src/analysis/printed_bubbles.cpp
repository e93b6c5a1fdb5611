#include "fennix/printed_bubbles.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "fennix/bubbles.h"
#include "fennix/ink.h"

namespace fennix {

namespace {

// Below this many pixels a side a break in a thin outline changes its box by more than the
// characters of a title differ.
constexpr int kSmallestJudged = 14;
// One printed row scanned: sides within a pixel at 30 to 41 pixels, two at 61; a hard scan
// (blurred, turned and warped back) two at 27.
constexpr double kScanSpread = 25.0;
// A fifth of the bubbles off the size makes them unlike (none is on the scanned sheets).
constexpr int kUnlikeShareDivisor = 5;

int Tolerance(int median) {
  return std::max(2, static_cast<int>(std::lround(median / kScanSpread)));
}

// Whether ink covers half the box or more: a mark, or a bold character's strokes.
bool Inked(const cv::Mat &grey, const PageRect &box, int threshold) {
  const PageRect place = ClipToImage(box, grey.size());
  if (place.IsEmpty())
    return false;
  const cv::Mat window = grey(ToCvRect(place));
  return cv::countNonZero(window < threshold) * 2 >= static_cast<int>(window.total());
}

} // namespace

bool AlikeInSize(const cv::Mat &grey, const PageRect &area, const std::vector<PageRect> &bubbles) {
  const PageRect drawn = ClipToImage(area, grey.size());
  std::vector<PageRect> judged;
  for (const PageRect &bubble : bubbles)
    if (std::min(bubble.Width(), bubble.Height()) >= kSmallestJudged)
      judged.push_back(bubble);
  if (drawn.IsEmpty() || judged.size() < 2)
    return true;
  const int threshold = InkThreshold(grey(ToCvRect(drawn)));
  std::vector<char> inked;
  for (const PageRect &bubble : judged)
    inked.push_back(Inked(grey, bubble, threshold) ? 1 : 0);
  const bool marksExcused =
      static_cast<std::size_t>(std::count(inked.begin(), inked.end(), 1)) * 2 < judged.size();
  const int width = MedianWidth(judged);
  const int height = MedianHeight(judged);
  const int widthTolerance = Tolerance(width);
  const int heightTolerance = Tolerance(height);
  std::size_t unlike = 0;
  for (std::size_t i = 0; i < judged.size(); ++i) {
    const int dw = judged[i].Width() - width;
    const int dh = judged[i].Height() - height;
    const bool smaller = dw < -widthTolerance || dh < -heightTolerance;
    const bool larger = dw > widthTolerance || dh > heightTolerance;
    unlike += smaller || (larger && !(marksExcused && inked[i])) ? 1 : 0;
  }
  return unlike * kUnlikeShareDivisor < judged.size();
}

namespace {

// Options of one question lie closer than blocks: one and a half bubbles (as the layouts split).
constexpr double kBesideGap = 1.5;
// Pitches of one row differ by at most a third of a bubble on the scanned sheets.
constexpr double kPitchSpread = 0.5;

} // namespace

bool EvenlySpacedRows(const std::vector<PageRect> &bubbles) {
  const int width = MedianWidth(bubbles);
  for (const auto &row : LinesAcross(bubbles, Axis::Y)) {
    std::vector<double> pitches;
    for (std::size_t i = 1; i < row.size(); ++i)
      if (row[i].left - row[i - 1].right - 1 <= kBesideGap * width)
        pitches.push_back((row[i].left + row[i].right - row[i - 1].left - row[i - 1].right) / 2.0);
    if (pitches.size() < 2)
      continue;
    const auto [least, most] = std::minmax_element(pitches.begin(), pitches.end());
    if (*most - *least > kPitchSpread * width)
      return false;
  }
  return true;
}

} // namespace fennix
