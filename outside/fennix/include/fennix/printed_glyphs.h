// Printed characters that pass for bubbles: a bold glyph's outer strokes close like a box.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/page_rect.h"

namespace fennix {

// Whether half the boxes or more are glyphs: printed text rather than a block of bubbles. A
// box's print is a glyph where its outline is one piece spanning the box whose outer edge is far
// from convex (strokes leave notches in it) and what lies inside the outline is more than one
// letter (several strokes apart, or more ink than a bubble's letter). A bubble's ring, box,
// circle or oval, or a filled bubble, is convex; a thin outline the scan broke is notched but
// holds its one letter; an outline in several pieces or of fewer than 14 pixels a side (where a
// scan's blur notches a ring) is no glyph. The ink is what is darker than the drawn area's ink
// threshold.
bool MostlyGlyphs(const cv::Mat &grey, const PageRect &area, const std::vector<PageRect> &boxes);

} // namespace fennix
