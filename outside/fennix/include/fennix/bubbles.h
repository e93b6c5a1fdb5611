// Bubbles (option boxes, number cells) inside a drawn area and how they line up.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

enum class Axis { X, Y };

// The printed boxes inside rect that pass the size filter and are not inside another one,
// leaving out those whose width or height is more than a third off the median (a write-in box
// above a grid, a mark box beside a block).
std::vector<PageRect> FindBubbles(const cv::Mat &grey, const PageRect &rect,
                                  const ClusterGaps &gaps, const BlockSizeFilter &sizes);

int MedianWidth(const std::vector<PageRect> &boxes);
int MedianHeight(const std::vector<PageRect> &boxes);

// The boxes in runs along the axis, split where the boxes' extents on it leave a gap of more
// than gap pixels; runs in ascending order.
std::vector<std::vector<PageRect>> SplitAtGaps(const std::vector<PageRect> &boxes, Axis axis,
                                               double gap);

// The boxes in lines across the axis: rows (Axis::Y) of boxes whose centres lie within half a
// median box of each other, each sorted along the other axis; lines in ascending order.
std::vector<std::vector<PageRect>> LinesAcross(const std::vector<PageRect> &boxes, Axis axis);

// Boxes of one row share the median top and bottom, boxes of one column the median left and
// right; a line of fewer than three boxes keeps its own.
void AlignToLines(std::vector<std::vector<PageRect>> &rows);

// The boxes of one block aligned to their rows and columns (AlignToLines), with the boxes a
// mark hid put back: where a row and a column of the block cross without a box but with ink
// (a mark spilling over its box, a tick), a box of the row's height and the column's width.
std::vector<PageRect> AlignedLattice(const std::vector<PageRect> &boxes, const cv::Mat &grey);

} // namespace fennix
