// The connected pieces of a page's ink, measured without a label image of the whole page.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/page_rect.h"

namespace fennix {

struct InkComponent {
  PageRect rect;
  int area = 0; // ink pixels
};

// The 8-connected components of a mask (non-zero is ink), their rects and ink, each handed to
// visit once it is whole, until visit returns false (then false). The image codecs label a band
// of rows at a time and the bands are joined where their ink touches; only the components that
// reach the band's last row are kept meanwhile: labelling a whole page at once, or keeping all
// its components, costs memory that grows with its components (gigabytes on a page of dots).
bool ForEachInkComponent(const cv::Mat &mask,
                         const std::function<bool(const InkComponent &)> &visit);

// The components of a mask as a label image (CV_32S: 0 paper, component i at i + 1, in the order
// of their first pixels) with their rects and ink, labelled a band of rows at a time: the label
// image is all the memory it takes, however many threads the image codecs run on (labelling
// the mask at once takes half as much again on eight). The label image's pixels are reused when
// it has the mask's size already.
void LabelInkComponents(const cv::Mat &mask, cv::Mat &labels,
                        std::vector<InkComponent> &components);

// Whether the mask holds more than count 8-connected pieces of ink, counted a band of rows at a
// time without a label image of the whole mask; stops as soon as the answer is certain.
bool MorePiecesThan(const cv::Mat &mask, std::size_t count);

// Whether the mask holds more than count ink pixels inside rect (looks no further than needed).
bool MoreInkThan(const cv::Mat &mask, const PageRect &rect, long long count);

// The pixels of a component within its rect (255, else 0), from the mask it was found in.
cv::Mat ComponentMask(const cv::Mat &mask, const InkComponent &component);

} // namespace fennix
