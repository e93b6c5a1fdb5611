// The printed boxes inside a drawn rect: outlines (a letter or digit inside is part of them) and
// solid marks, each measured by its ink.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

enum class BoxShape { Outline, Solid };

struct PrintedBox {
  PageRect rect;
  BoxShape shape = BoxShape::Outline;

  long long Area() const { return static_cast<long long>(rect.Width()) * rect.Height(); }
};

// Every printed box whose centre lies inside rect. The page around rect is looked at too, so
// a box the rect cuts is measured whole, and something larger than what can be seen around
// the rect (a frame, a line) is no box. Fragments of one box (an outline broken by the scan)
// join when their gaps are within gaps.
std::vector<PrintedBox> FindPrintedBoxes(const cv::Mat &grey, const PageRect &rect,
                                         const ClusterGaps &gaps);

// Drops every box that lies inside another one of the list.
void DropNestedBoxes(std::vector<PrintedBox> &boxes);

} // namespace fennix
