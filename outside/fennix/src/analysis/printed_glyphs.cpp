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

// Whether a piece of ink spans the box, which lies in the window with a pixel of paper around
// it: the piece's bounds within a pixel of the box's on every side.
bool SpansBox(const cv::Rect &piece, const cv::Size &window) {
  return piece.x <= 2 && piece.y <= 2 && piece.x + piece.width >= window.width - 2 &&
         piece.y + piece.height >= window.height - 2;
}

// Whether the print of the box is a glyph: its one-piece outline notched.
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
    return hullArea > 0 && cv::contourArea(edge) < kLeastBubbleSolidity * hullArea;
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
