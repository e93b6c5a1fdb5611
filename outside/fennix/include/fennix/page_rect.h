// Rectangles of the analysis: [left, top, right, bottom] in image pixels, both corners inclusive,
// as the template and the editor write them.
#pragma once

#include <opencv2/core/types.hpp>

namespace fennix {

struct PageRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool IsEmpty() const { return right < left || bottom < top; }
  bool operator==(const PageRect &) const = default;
};

// The part of rect inside an image of the given size (empty when nothing is).
PageRect ClipToImage(const PageRect &rect, cv::Size image);
// The rect grown by margin on every side.
PageRect Grow(const PageRect &rect, int margin);
cv::Rect ToCvRect(const PageRect &rect);
PageRect FromCvRect(const cv::Rect &rect);
// Whether the rect's centre lies inside outer.
bool CentreInside(const PageRect &rect, const PageRect &outer);
// Whether inner lies wholly inside outer.
bool Contains(const PageRect &outer, const PageRect &inner);
// The largest distance between corresponding edges.
int EdgeDistance(const PageRect &a, const PageRect &b);

} // namespace fennix
