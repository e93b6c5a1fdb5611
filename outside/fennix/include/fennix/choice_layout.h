// The bubbles of a drawn choice area split into questions.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

// The editor's choice layouts: options side by side, one under another, or grouped by
// proximity.
enum class ChoiceDirection { Rows = 0, Columns = 1, Special = 2 };

struct FoundQuestion {
  std::vector<PageRect> options; // left to right (rows) or top to bottom (columns)
  // The block the question belongs to, from 1: from the left for rows, from the top for
  // columns; 0 for the special layout.
  int group = 0;
  // Where the question number goes: a zero-width rect at the first option's left edge (rows),
  // a zero-height one at its top edge (otherwise).
  PageRect number;
};

// The questions of the bubbles inside rect that pass the size filter. Rows: blocks split where
// the bubbles leave a gap wider than one and a half bubbles, questions in reading order (row
// by row across the blocks). Columns: the transpose, block by block from the top and left to
// right inside a block. Special: runs of bubbles in one row no further apart than a bubble's
// height, in reading order. Bubbles of one row share their top and bottom and bubbles of one
// column their sides (the median), so a mark that spills over its box does not move it. No
// question when the bubbles differ in size more than a scan makes them or a row's lie unevenly
// (printed_bubbles.h), when half the bubbles or more are glyphs (a bold title's characters) or
// when the bubbles hold less than a quarter of the rect's ink: closed strokes of printed text are
// no choice area.
std::vector<FoundQuestion> FindChoiceQuestions(const cv::Mat &grey, const PageRect &rect,
                                               ChoiceDirection direction, const ClusterGaps &gaps,
                                               const BlockSizeFilter &sizes);

} // namespace fennix
