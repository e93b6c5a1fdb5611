// The connected pieces of a page's ink, measured without a label image of the whole page.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/page_rect.h"

namespace fennix {

struct InkComponent {
  PageRect rect;
  int area = 0; // ink pixels
};

// The 8-connected components of a mask (non-zero is ink), their rects and ink. The image
// codecs label a band of rows at a time and the bands are joined where their ink touches:
// labelling a whole page at once costs memory that grows with its components times the
// threads (gigabytes on a page of dots). In the order of the band each first appears in.
std::vector<InkComponent> InkComponentsOf(const cv::Mat &mask);

// Whether the mask holds more than count 8-connected pieces of ink, counted a band of rows at a
// time without a label image of the whole mask; stops as soon as the answer is certain.
bool MorePiecesThan(const cv::Mat &mask, std::size_t count);

// Whether the mask holds more than count ink pixels inside rect (looks no further than needed).
bool MoreInkThan(const cv::Mat &mask, const PageRect &rect, long long count);

// The pixels of a component within its rect (255, else 0), from the mask it was found in.
cv::Mat ComponentMask(const cv::Mat &mask, const InkComponent &component);

} // namespace fennix
