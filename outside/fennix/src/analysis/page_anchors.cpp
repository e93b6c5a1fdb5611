#include "fennix/page_anchors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "fennix/ink.h"
#include "fennix/ink_components.h"

namespace fennix {

namespace {

using Component = InkComponent;

// The page's ink and the components large enough to be an anchor or a corner's structure: about
// a byte a pixel (a page of dots has millions of smaller ones).
struct PageInk {
  cv::Mat mask;
  std::vector<Component> components;
  int threshold = 0;
};

// The shorter side's share, as its divisor, that both sides of an anchor reach at least.
constexpr int kSmallestAnchorDivisor = 120;

PageInk LabelPage(const cv::Mat &grey) {
  PageInk page;
  page.threshold = InkThreshold(grey);
  page.mask = InkMask(grey, page.threshold);
  const int shortSide = std::min(grey.cols, grey.rows);
  ForEachInkComponent(page.mask, [&](const Component &c) {
    if (std::min(c.rect.Width(), c.rect.Height()) * kSmallestAnchorDivisor >= shortSide)
      page.components.push_back(c);
    return true;
  });
  return page;
}

long long AreaOf(const PageRect &r) { return static_cast<long long>(r.Width()) * r.Height(); }

bool InSizeRange(const PageRect &r, int shortSide, int lowDivisor, int highDivisor) {
  const int small = std::min(r.Width(), r.Height());
  const int large = std::max(r.Width(), r.Height());
  return small * lowDivisor >= shortSide && large * highDivisor <= shortSide;
}

// Whether other ink lies within margin pixels around the component (all of its own lies in
// its rect).
bool HasInkAround(const PageInk &page, const Component &c, int margin) {
  return MoreInkThan(page.mask, Grow(c.rect, margin), c.area);
}

void SortByPlace(std::vector<PageRect> &rects) {
  std::sort(rects.begin(), rects.end(), [](const PageRect &a, const PageRect &b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
}

std::vector<PageRect> PrintedAnchorsOf(const PageInk &page, cv::Size size) {
  const int shortSide = std::min(size.width, size.height);
  std::vector<PageRect> solid;
  for (const Component &c : page.components) {
    const PageRect &r = c.rect;
    if (!InSizeRange(r, shortSide, kSmallestAnchorDivisor, 8) ||
        std::max(r.Width(), r.Height()) > 3 * std::min(r.Width(), r.Height()))
      continue;
    if (c.area < AreaOf(r) * 9 / 10)
      continue;
    // A block inside other print (a code's finder square) has ink close around it; an anchor
    // stands clear by nearly half its shorter side.
    if (HasInkAround(page, c, std::min(r.Width(), r.Height()) * 45 / 100))
      continue;
    solid.push_back(r);
  }
  long long largest = 0;
  for (const PageRect &r : solid)
    largest = std::max(largest, AreaOf(r));
  std::erase_if(solid, [&](const PageRect &r) { return AreaOf(r) * 2 < largest; });
  SortByPlace(solid);
  return solid;
}

// The darkness of a component against the paper, 0 to 1.
double Contrast(const cv::Mat &grey, const PageInk &page, const Component &c) {
  const double ink = cv::mean(grey(ToCvRect(c.rect)), ComponentMask(page.mask, c))[0];
  const double paper = page.threshold * 100.0 / 65.0;
  return paper > 0 ? (paper - ink) / paper : 0.0;
}

std::vector<PageRect> CornerStructuresOf(const cv::Mat &grey, const PageInk &page) {
  const int shortSide = std::min(grey.cols, grey.rows);
  const cv::Point corners[] = {
      {0, 0}, {grey.cols - 1, 0}, {0, grey.rows - 1}, {grey.cols - 1, grey.rows - 1}};
  std::vector<PageRect> chosen;
  for (const cv::Point &corner : corners) {
    const Component *best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    for (const Component &c : page.components) {
      const PageRect &r = c.rect;
      const double cx = (r.left + r.right) / 2.0;
      const double cy = (r.top + r.bottom) / 2.0;
      const bool quarter =
          (corner.x == 0) == (cx < grey.cols / 2.0) && (corner.y == 0) == (cy < grey.rows / 2.0);
      // Compact: neither a line nor a speck; touching the page's edge is the scanner's border.
      if (!quarter || !InSizeRange(r, shortSide, 100, 10) ||
          std::max(r.Width(), r.Height()) > 3 * std::min(r.Width(), r.Height()) || r.left == 0 ||
          r.top == 0 || r.right == grey.cols - 1 || r.bottom == grey.rows - 1)
        continue;
      const double distance = std::hypot(cx - corner.x, cy - corner.y);
      if (distance < bestDistance && Contrast(grey, page, c) >= 0.5 &&
          std::find(chosen.begin(), chosen.end(), r) == chosen.end()) {
        best = &c;
        bestDistance = distance;
      }
    }
    if (best)
      chosen.push_back(best->rect);
  }
  return chosen;
}

} // namespace

std::vector<PageRect> FindPrintedAnchors(const cv::Mat &grey) {
  return PrintedAnchorsOf(LabelPage(grey), grey.size());
}

std::vector<PageRect> FindCornerStructures(const cv::Mat &grey) {
  return CornerStructuresOf(grey, LabelPage(grey));
}

std::vector<PageRect> FindPageAnchors(const cv::Mat &grey) {
  const PageInk page = LabelPage(grey);
  std::vector<PageRect> anchors = PrintedAnchorsOf(page, grey.size());
  if (anchors.empty())
    anchors = CornerStructuresOf(grey, page);
  return anchors;
}

} // namespace fennix
