// The one block inside a rect drawn around an anchor or a single mark box.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

struct BlackBlock {
  int result = -1; // 1 found, -1 nothing there, -2 two or more comparable candidates
  PageRect rect;
};

// The outermost solid marks and outlined boxes inside rect (a letter inside an outline is part
// of it) that compete for being the block: those of at least half the largest one's area.
// Smaller print beside them (captions, text) is left aside. In the order of their tops, then
// lefts.
std::vector<PageRect> FindComparableBlocks(const cv::Mat &grey, const PageRect &rect,
                                           const ClusterGaps &gaps);

// The solid mark or outlined box inside rect (a letter inside an outline is part of it).
// Smaller print beside it (captions, text) is left aside: only candidates of at least half the
// largest one's area compete.
BlackBlock FindBlackBlock(const cv::Mat &grey, const PageRect &rect, const ClusterGaps &gaps);

} // namespace fennix
