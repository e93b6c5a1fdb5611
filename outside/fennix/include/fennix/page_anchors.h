// The anchors of a whole page, or, on a page printed without them, structures that can serve.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/page_rect.h"

namespace fennix {

// Every printed anchor: a solid, upright block at most three times as long as wide, between a
// 120th and an eighth of the page's shorter side, with nothing else printed close around it,
// and at least half as large as the largest such block. In the order of their tops, then lefts.
std::vector<PageRect> FindPrintedAnchors(const cv::Mat &grey);

// For a page printed without anchors: for each corner, the compact, high-contrast structure
// nearest to it inside its quarter of the page (at most one per corner, one structure never
// twice). Corners in the order top-left, top-right, bottom-left, bottom-right.
std::vector<PageRect> FindCornerStructures(const cv::Mat &grey);

// The printed anchors, or the corner structures when the page has none.
std::vector<PageRect> FindPageAnchors(const cv::Mat &grey);

} // namespace fennix
