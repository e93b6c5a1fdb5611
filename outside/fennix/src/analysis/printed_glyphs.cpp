#include "fennix/printed_glyphs.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "fennix/ink.h"

namespace fennix {

namespace {

// A bubble's outer edge, a box or an ellipse however coarsely printed, fills at least this share
// of its convex hull (0.96 at 80 dpi); a bold glyph's notched edge at most 0.86.
constexpr double kLeastBubbleSolidity = 0.9;
// Below this many pixels a side, a notch of a pixel or two (a thin ring blurred by a scan)
// weighs as much as a stroke: smaller boxes are left to the bubble rules.
constexpr int kSmallestGlyph = 14;
// A bubble's letter inks at most a sixth of its box inside the outline's band (0.17 on a thin
// oval scanned blurred); a bold character's inner strokes a fifth or more.
constexpr int kMostLetterInkPercent = 20;

// Whether a piece of ink spans the box, which lies in the window with a pixel of paper around
// it: the piece's bounds within a pixel of the box's on every side.
bool SpansBox(const cv::Rect &piece, const cv::Size &window) {
  return piece.x <= 2 && piece.y <= 2 && piece.x + piece.width >= window.width - 2 &&
         piece.y + piece.height >= window.height - 2;
}

// The ink well inside the box: farther than band pixels from its sides and inside the ellipse
// the band leaves, where a bubble holds no more than its one letter.
cv::Mat Interior(const cv::Mat &ink, int band) {
  cv::Mat inside = cv::Mat::zeros(ink.size(), CV_8UC1);
  const double cx = (ink.cols - 1) / 2.0;
  const double cy = (ink.rows - 1) / 2.0;
  const double a = (ink.cols - 2) / 2.0 - band;
  const double b = (ink.rows - 2) / 2.0 - band;
  if (a <= 0 || b <= 0)
    return inside;
  cv::ellipse(inside, cv::Point2d(cx, cy), cv::Size2d(a, b), 0, 0, 360, cv::Scalar(255), cv::FILLED,
              cv::LINE_8);
  return inside & ink;
}

// Whether what lies inside the outline is more than one printed letter: several strokes apart
// (a character's inner strokes once its outer ones are set aside), or more ink than a letter
// inked in a bubble holds.
bool MoreThanALetterInside(const cv::Mat &ink) {
  const int band = std::max(2, std::min(ink.cols, ink.rows) / 8);
  const cv::Mat inside = Interior(ink, band);
  if (cv::countNonZero(inside) * 100 >= kMostLetterInkPercent * (ink.cols - 2) * (ink.rows - 2))
    return true;
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(inside, labels, stats, centroids, 8);
  int strokes = 0;
  for (int i = 1; i < count; ++i)
    strokes += stats.at<int>(i, cv::CC_STAT_AREA) >= band * band ? 1 : 0;
  return strokes >= 2;
}

// Whether the print of the box is a glyph: its one-piece outline notched, and more than a letter
// inside it. A thin outline the scan broke is notched too (its edge runs in through the break
// and round the letter), but holds its one letter.
bool IsPrintedGlyph(const cv::Mat &grey, const PageRect &box, int threshold) {
  const PageRect place = ClipToImage(box, grey.size());
  if (std::min(place.Width(), place.Height()) < kSmallestGlyph)
    return false;
  cv::Mat ink;
  cv::copyMakeBorder(InkMask(grey(ToCvRect(place)), threshold), ink, 1, 1, 1, 1,
                     cv::BORDER_CONSTANT, 0);
  std::vector<std::vector<cv::Point>> edges;
  cv::findContours(ink, edges, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  for (const auto &edge : edges) {
    if (!SpansBox(cv::boundingRect(edge), ink.size()))
      continue;
    std::vector<cv::Point> hull;
    cv::convexHull(edge, hull);
    const double hullArea = cv::contourArea(hull);
    return hullArea > 0 && cv::contourArea(edge) < kLeastBubbleSolidity * hullArea &&
           MoreThanALetterInside(ink);
  }
  return false;
}

} // namespace

bool MostlyGlyphs(const cv::Mat &grey, const PageRect &area, const std::vector<PageRect> &boxes) {
  const PageRect drawn = ClipToImage(area, grey.size());
  if (drawn.IsEmpty() || boxes.empty())
    return false;
  const int threshold = InkThreshold(grey(ToCvRect(drawn)));
  const auto glyphs = std::count_if(boxes.begin(), boxes.end(), [&](const PageRect &box) {
    return IsPrintedGlyph(grey, box, threshold);
  });
  return static_cast<std::size_t>(glyphs) * 2 >= boxes.size();
}

} // namespace fennix
