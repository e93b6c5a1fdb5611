// Measuring the template at set-up, so that recognition never needs the template images again:
// anchor crops, reference greys of boxes and cells, and the title block of the front page.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core/types.hpp>

#include <quillon/template_model.h>

namespace quillon {

// Where an anchor lies inside its wide crop: 0 centre, 1 middle of the left side, 2 top-left,
// 3 middle of the top side, 4 top-right, 5 middle of the right side, 6 bottom-right, 7 middle
// of the bottom side, 8 bottom-left.
int AnchorPlace(const TemplateRect &anchor, int cols, int rows);
// The region of an anchor's wide crop (three anchor sizes inward from a near edge, one size
// around it otherwise); not clipped to the template.
cv::Rect WideCropRegion(const TemplateRect &anchor, int cols, int rows);

// Index into TemplatePage::m_bQuadrant of a centre: a centre on a middle line counts as right
// or lower.
int QuadrantOf(const cv::Point &centre, int cols, int rows);

// Each runs over every page and returns the page count; none can fail.
int MakeAnchorCrops(std::vector<TemplatePage> &pages);
int CalibrateOptionBoxes(std::vector<TemplatePage> &pages);
int CalibrateNumberCells(std::vector<TemplatePage> &pages);
int MakePrintProbes(std::vector<TemplatePage> &pages);

// A title area with more separate marks than this is no title: grouping them would take
// minutes.
constexpr std::size_t kMostTitleGlyphs = 5000;

// Title block of page 0, then releases both template images. 0, or -1 for a title area off
// the template, more than kMostTitleGlyphs marks (refused with the reason), glyphs too far
// apart to form text, or no text block.
int AnalyseTitleBlock(std::vector<TemplatePage> &pages);

// Largest gap between glyph columns within a text line, over all lines, ignoring gaps above
// 80 pixels; 0 when none.
int MaxGlyphGap(const std::vector<TemplateRect> &glyphs);
int LineGlyphGap(std::vector<TemplateRect> line);

} // namespace quillon
