// The digit cells of a bubble-grid exam number.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

struct NumberGrid {
  // One column per digit, left to right, its cells top to bottom.
  std::vector<std::vector<PageRect>> columns;
  // Columns of printed boxes in the rect that are no column of the grid (each the rect around
  // its boxes): the editor says so rather than keep a grid that misses digits.
  std::vector<PageRect> leftOut;
};

// The grid inside rect, found along its own rows and columns (a page scanned a little askew
// turns them). Its columns keep one pitch within each group and may leave a wider gap between
// groups; its rows keep one pitch. Boxes off the grid's lattice (write-in boxes above it,
// whatever their size: an end row whose centre lies off the lattice of those between, by a
// little where its boxes are of another size) and boxes of another size are no cells.
NumberGrid AnalyseNumberGrid(const cv::Mat &grey, const PageRect &rect, const ClusterGaps &gaps,
                             const BlockSizeFilter &sizes);

// The grid's columns alone (the digits 0 to 9 as printed).
std::vector<std::vector<PageRect>> FindNumberGrid(const cv::Mat &grey, const PageRect &rect,
                                                  const ClusterGaps &gaps,
                                                  const BlockSizeFilter &sizes);

} // namespace fennix
