// The digit cells of a bubble-grid exam number.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

// One column per digit, left to right, its cells top to bottom (the digits 0 to 9 as printed).
// Boxes off the grid's lattice (write-in boxes above or beside it, whatever their size: an end
// row or column whose centre lies off the lattice of those between, by a little where its boxes
// are of another size) and boxes of another size are no cells.
std::vector<std::vector<PageRect>> FindNumberGrid(const cv::Mat &grey, const PageRect &rect,
                                                  const ClusterGaps &gaps,
                                                  const BlockSizeFilter &sizes);

} // namespace fennix
