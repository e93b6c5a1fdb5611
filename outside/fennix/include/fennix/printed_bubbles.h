// Whether a drawn area's bubbles lie as printed ones do: alike in size and evenly spaced.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/page_rect.h"

namespace fennix {

// Whether the bubbles are alike in size: printed bubbles are one size, which a scan changes by up
// to two pixels or a twenty-fifth of a side, while the closed characters of a title (O, D, B, 0,
// 口, 国) differ by more. A fifth of the bubbles or more off the median width or height by more
// than that makes them unlike. A mark may spill over its bubble and grow it: a bubble larger than
// the median whose ink covers half its box is excused, as long as such inked bubbles are fewer
// than half (marks are; a title's bold strokes ink most of every box). Boxes under 14 pixels a
// side (a thin outline the scan broke narrows by a quarter) are not judged. The ink is what is
// darker than the drawn area's ink threshold.
bool AlikeInSize(const cv::Mat &grey, const PageRect &area, const std::vector<PageRect> &bubbles);

// Whether the bubbles of each row lie evenly: neighbours closer than one and a half bubbles (the
// options of a question, or the questions of a block side by side) lie one pitch apart throughout
// the row, within half a bubble (a scan and a mark spilling over its bubble move a centre by a
// third at most). The closed characters of a title lie where the words put them (国国 园 回: one
// character apart, then two).
bool EvenlySpacedRows(const std::vector<PageRect> &bubbles);

} // namespace fennix
