#include <quillon/title_region.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tarnis.h"

namespace quillon {

namespace {

// Ink along a row for more than this many times the region's height is no glyph's stroke (glyphs
// are about as wide as tall and stand apart): it is a line through the title, a ruler's, a pen's
// or a scanner's streak.
constexpr int kLineHeights = 2;
// A line darkens what lies beneath it: print under it is at most this share of the line's own
// grey over paper (toner under a line of grey 60 scans near 10).
constexpr double kPrintUnderLine = 0.5;

// One column's stretch of ink, top to bottom row, inclusive.
struct ColumnRun {
  int top = 0;
  int bottom = -1;
  int Thickness() const { return bottom - top + 1; }
};

// Where a line crosses one column: the rows of the line there, widened by a row each way, and the
// ink that runs through them.
struct LineCrossing {
  int x = 0;
  int from = 0;
  int to = 0;
  ColumnRun run;
  int darkest = 255; // the run's darkest grey
};

// The ink of column x that touches the rows [from, to], extended up and down to its ends.
ColumnRun InkRunThrough(const cv::Mat &ink, int x, int from, int to) {
  ColumnRun run;
  int first = from;
  while (first <= to && ink.at<uchar>(first, x) == 0)
    ++first;
  if (first > to)
    return run;
  int last = to;
  while (ink.at<uchar>(last, x) == 0)
    --last;
  run.top = first;
  while (run.top > 0 && ink.at<uchar>(run.top - 1, x) != 0)
    --run.top;
  run.bottom = last;
  while (run.bottom + 1 < ink.rows && ink.at<uchar>(run.bottom + 1, x) != 0)
    ++run.bottom;
  return run;
}

// The runs along the rows of a mask at least `length` long (the mask opened by a row of that
// length, in one pass), or nothing when there are none. A run that meets the mask's left or right
// side goes on beyond it, as a line through a title goes on past its ends: half the length does.
std::optional<cv::Mat> LongRowRuns(const cv::Mat &mask, int length) {
  cv::Mat runs(mask.size(), CV_8UC1, cv::Scalar(0));
  bool any = false;
  for (int y = 0; y < mask.rows; ++y) {
    const uchar *in = mask.ptr<uchar>(y);
    uchar *out = runs.ptr<uchar>(y);
    for (int x = 0; x < mask.cols;) {
      int end = x;
      while (end < mask.cols && in[end] != 0)
        ++end;
      const bool atSide = x == 0 || end == mask.cols;
      if (end - x >= (atSide ? length / 2 : length)) {
        std::fill(out + x, out + end, uchar{255});
        any = true;
      }
      x = end + 1;
    }
  }
  if (!any)
    return std::nullopt;
  return runs;
}

// Every column's crossings with the lines through the region; none when no line runs through it.
std::vector<LineCrossing> LineCrossings(const cv::Mat &even, const cv::Mat &ink) {
  const int length = kLineHeights * even.rows;
  if (length >= even.cols)
    return {};
  // A line a little askew steps from row to row: widened by a row each way it runs unbroken.
  cv::Mat widened;
  cv::dilate(ink, widened, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 3)));
  const std::optional<cv::Mat> found = LongRowRuns(widened, length);
  if (!found)
    return {};
  const cv::Mat &lines = *found;
  std::vector<LineCrossing> crossings;
  for (int x = 0; x < lines.cols; ++x)
    for (int y = 0; y < lines.rows; ++y) {
      if (lines.at<uchar>(y, x) == 0)
        continue;
      LineCrossing crossing;
      crossing.x = x;
      crossing.from = crossing.to = y;
      while (crossing.to + 1 < lines.rows && lines.at<uchar>(crossing.to + 1, x) != 0)
        ++crossing.to;
      crossing.run = InkRunThrough(ink, x, crossing.from, crossing.to);
      for (int k = crossing.run.top; k <= crossing.run.bottom; ++k)
        crossing.darkest = std::min<int>(crossing.darkest, even.at<uchar>(k, x));
      crossings.push_back(crossing);
      y = crossing.to;
    }
  return crossings;
}

// Paints paper over the lines through the title in `even` (paper at 255) where the line lies over
// paper alone. Where a glyph's stroke crosses it or runs along it, the column's ink is thicker than
// the line; where print lies under it, darker: both stay. True when a line was found.
bool TakeOutLinesThrough(cv::Mat &even, const cv::Mat &ink) {
  const std::vector<LineCrossing> crossings = LineCrossings(even, ink);
  std::vector<int> thickness;
  for (const LineCrossing &c : crossings)
    if (c.run.Thickness() > 0)
      thickness.push_back(c.run.Thickness());
  if (thickness.empty())
    return false;
  // At the height of a line most of a title's columns hold paper, so the thinner quarter of the
  // runs is the line's alone; a row more allows for its blur.
  const auto quarter = thickness.begin() + static_cast<std::ptrdiff_t>(thickness.size() / 4);
  std::nth_element(thickness.begin(), quarter, thickness.end());
  const int lineThickness = *quarter + 1;
  std::vector<int> lineGreys;
  for (const LineCrossing &c : crossings)
    if (c.run.Thickness() > 0 && c.run.Thickness() <= lineThickness)
      lineGreys.push_back(c.darkest);
  const auto middle = lineGreys.begin() + static_cast<std::ptrdiff_t>(lineGreys.size() / 2);
  std::nth_element(lineGreys.begin(), middle, lineGreys.end());
  const double printUnder = kPrintUnderLine * *middle;
  for (const LineCrossing &c : crossings) {
    if (c.run.Thickness() <= lineThickness) {
      if (c.darkest < printUnder)
        continue;
      const int top = std::min(c.from, c.run.Thickness() > 0 ? c.run.top : c.from);
      const int bottom = std::max(c.to, c.run.bottom);
      for (int y = top; y <= bottom; ++y)
        even.at<uchar>(y, c.x) = 255;
      continue;
    }
    // A stroke across the line passes through it whole.
    if (c.run.top < c.from && c.run.bottom > c.to)
      continue;
    // A stroke ends at the line or runs along it: the line's own rows are paper where no print
    // lies under them.
    for (int y = c.from + 1; y < c.to; ++y)
      if (even.at<uchar>(y, c.x) >= printUnder)
        even.at<uchar>(y, c.x) = 255;
  }
  return true;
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
  cv::Mat ink;
  double cut = cv::threshold(even, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  // The cut between print and paper is the print's, not a line's darker than print.
  if (TakeOutLinesThrough(even, ink))
    cut = cv::threshold(even, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  // Anti-aliased edges of faint strokes stay; only what is nearer paper than print goes.
  cv::Mat paper = even > (cut + 255.0) / 2;
  even.setTo(255, paper);
  return even;
}

} // namespace quillon
