// The one block inside a rect drawn around an anchor or a single mark box.
#pragma once

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

struct BlackBlock {
  int result = -1; // 1 found, -1 nothing there, -2 two or more comparable candidates
  PageRect rect;
};

// The solid mark or outlined box inside rect (a letter inside an outline is part of it).
// Smaller print beside it (captions, text) is left aside: only candidates of at least half the
// largest one's area compete.
BlackBlock FindBlackBlock(const cv::Mat &grey, const PageRect &rect, const ClusterGaps &gaps);

} // namespace fennix
