// Ink on a page beyond its template's print, followed out from a box.
#include <quillon/added_ink.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/image_region.h>

namespace quillon {
namespace {

// The template counts as print where it is darker than this share of its paper: the grey edge of
// a printed line too.
constexpr double kPrintShareOfPaper = 0.9;
// A row or column of the kept place whose paper is at least this share added ink is a line across
// the page; a stamp's ring, curved, covers far less of any.
constexpr double kLineAcrossShare = 0.85;

// Clears the ink of each row (column) that runs across the place's paper, and of the rows
// (columns) within reach of it: a blurred line's fringe covers less of its rows.
void ClearLinesAcross(cv::Mat &ink, const cv::Mat &print, int reach) {
  const auto across = [&](int n, auto lineAt) {
    std::vector<bool> line(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
      const cv::Mat inkLine = lineAt(ink, i);
      const int paper = static_cast<int>(inkLine.total()) - cv::countNonZero(lineAt(print, i));
      line[static_cast<std::size_t>(i)] = paper * 2 >= static_cast<int>(inkLine.total()) &&
                                          cv::countNonZero(inkLine) >= kLineAcrossShare * paper;
    }
    for (int i = 0; i < n; ++i)
      if (line[static_cast<std::size_t>(i)])
        for (int j = std::max(0, i - reach); j <= std::min(n - 1, i + reach); ++j)
          lineAt(ink, j).setTo(0);
  };
  across(ink.rows, [](const cv::Mat &m, int i) { return m.row(i); });
  across(ink.cols, [](const cv::Mat &m, int i) { return m.col(i); });
}

} // namespace

void KeepPrintAround(const cv::Mat &templateImage, OptionBox &box, double paperGrey) {
  box.matPrintAround.release();
  box.rcAround = {};
  if (templateImage.type() != CV_8UC1 || paperGrey <= 0)
    return;
  const int reach = static_cast<int>(std::lround(kAroundReach * box.rcBox.Height()));
  const cv::Rect place =
      ClipToImage(ToCvRect(box.rcBox) - cv::Point(reach, reach) + cv::Size(2 * reach, 2 * reach),
                  templateImage.size());
  if (place.empty())
    return;
  cv::Mat print = templateImage(place) < kPrintShareOfPaper * paperGrey;
  // The page lies a pixel off its template here and there.
  cv::dilate(print, box.matPrintAround, cv::Mat());
  box.rcAround = {place.x, place.y, place.x + place.width - 1, place.y + place.height - 1};
}

AddedInk MeasureAddedInk(const cv::Mat &page, const OptionBox &box) {
  AddedInk added;
  if (box.matPrintAround.empty() || page.type() != CV_8UC1 || box.rcInPlace.IsZero())
    return added;
  const cv::Point shift(box.rcInPlace.left - box.rcBox.left, box.rcInPlace.top - box.rcBox.top);
  const cv::Rect kept = ToCvRect(box.rcAround);
  const cv::Rect there = ClipToImage(kept + shift, page.size());
  if (there.empty())
    return added;
  const cv::Mat grey = page(there);
  const cv::Mat print = box.matPrintAround(there - shift - kept.tl());
  const int height = box.rcInPlace.Height();

  // The paper's grey beside each pixel: a stamp's line and a pencil's stroke are narrower than
  // half a box, so the brightest grey that near is paper, under a shadow too.
  const int side = std::max(3, (height / 2) | 1);
  cv::Mat paper;
  cv::dilate(grey, paper, cv::getStructuringElement(cv::MORPH_RECT, {side, side}));
  cv::Mat greys;
  cv::Mat darkest;
  grey.convertTo(greys, CV_32F);
  paper.convertTo(darkest, CV_32F, 1.0 - kAddedInkDarkening);
  cv::Mat ink = (greys <= darkest) & ~print;
  cv::Mat outside;
  cv::dilate(print, outside, cv::Mat());
  outside &= ~print;
  if (const int around = cv::countNonZero(outside); around > 0)
    added.dPrintHalo = cv::countNonZero(outside & ink) / static_cast<double>(around);
  const int bridge = std::max(2, height / 8);
  ClearLinesAcross(ink, print, bridge);
  // Ink crossing a printed line is cut by it where the print is left out: it is let into the
  // print a little way from both sides, so that it meets.
  cv::Mat grown;
  cv::dilate(ink, grown,
             cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * bridge + 1, 2 * bridge + 1}));
  ink |= grown & print;
  // The box's edge joins whatever ink touches it, inside or out.
  const cv::Rect place = ToCvRect(box.rcInPlace) - there.tl();
  cv::rectangle(ink, place, cv::Scalar(255), 3);
  if (!cv::Rect(0, 0, ink.cols, ink.rows).contains(place.tl()))
    return added;
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  const int label = labels.at<int>(place.tl());
  const int left = stats.at<int>(label, cv::CC_STAT_LEFT);
  const int top = stats.at<int>(label, cv::CC_STAT_TOP);
  const int right = left + stats.at<int>(label, cv::CC_STAT_WIDTH) - 1;
  const int bottom = top + stats.at<int>(label, cv::CC_STAT_HEIGHT) - 1;
  // Beyond each side; a line through the box runs out beyond two, a tick's stroke beyond one or
  // across the corner it leaves by.
  std::array<int, 4> beyond{place.x - left, right - (place.x + place.width - 1), place.y - top,
                            bottom - (place.y + place.height - 1)};
  std::sort(beyond.begin(), beyond.end(), std::greater<>());
  added.dReach = std::max(0, beyond[1]) / static_cast<double>(height);
  return added;
}

} // namespace quillon
