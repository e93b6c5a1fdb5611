/*
 * Arithmetic on rects whose right and bottom edges are the last pixels inside, so a width is right
 * - left + 1 and {0, 0, -1, -1} stands for nothing.
 */
#include "fennix/page_rect.h"

#include <algorithm>
#include <cstdlib>

namespace fennix {

PageRect ClipToImage(const PageRect &rect, cv::Size image) {
  PageRect clipped{std::max(rect.left, 0), std::max(rect.top, 0),
                   std::min(rect.right, image.width - 1), std::min(rect.bottom, image.height - 1)};
  if (clipped.IsEmpty())
    return {0, 0, -1, -1};
  return clipped;
}

PageRect Grow(const PageRect &rect, int margin) {
  // Not clipped, so the result may leave the page: FindPrintedBoxes passes it through ClipToImage
  // before cropping.
  return {rect.left - margin, rect.top - margin, rect.right + margin, rect.bottom + margin};
}

cv::Rect ToCvRect(const PageRect &rect) {
  if (rect.IsEmpty())
    return {};
  return {rect.left, rect.top, rect.Width(), rect.Height()};
}

PageRect FromCvRect(const cv::Rect &rect) {
  // The last pixel is one short of the sum: x 5 and width 3 end at 7.
  return {rect.x, rect.y, rect.x + rect.width - 1, rect.y + rect.height - 1};
}

bool CentreInside(const PageRect &rect, const PageRect &outer) {
  // Integer halves: edges 3 and 6 give 4.
  const int cx = (rect.left + rect.right) / 2;
  const int cy = (rect.top + rect.bottom) / 2;
  return cx >= outer.left && cx <= outer.right && cy >= outer.top && cy <= outer.bottom;
}

bool Contains(const PageRect &outer, const PageRect &inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

int EdgeDistance(const PageRect &a, const PageRect &b) {
  return std::max({std::abs(a.left - b.left), std::abs(a.top - b.top), std::abs(a.right - b.right),
                   std::abs(a.bottom - b.bottom)});
}

} // namespace fennix
