// Pencil work on a printed page: filled boxes with graphite texture, light and partial
// marks, ticks and erased residue, and the ways anchors get lost.
#pragma once

#include <opencv2/core.hpp>

#include "random.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/truth.h"

namespace sheetgen {

// The pixels a rounded shape of radii rx and ry about (cx, cy) may cover, two to spare, clipped
// to the page (inclusive).
TemplateRect ShapeBounds(const cv::Mat &page, double cx, double cy, double rx, double ry);

// Writes into a choice box the way the kind says (None draws nothing); a pencil fill in
// pencilShare of the paper's grey when that is above 0.
void DrawMark(cv::Mat &page, const TemplateRect &box, MarkKind kind, int dpi, Random &random,
              double pencilShare = 0.0);

// Fills a single mark box or number cell completely, as instructed on the sheet: dark, with a
// light pencil (MarkKind::Pencil) or hard and over its outline (MarkKind::Heavy).
void FillBox(cv::Mat &page, const TemplateRect &box, int dpi, Random &random,
             MarkKind kind = MarkKind::Solid);

// Paints correction fluid over an anchor.
void EraseAnchor(cv::Mat &page, const TemplateRect &anchor, int dpi, Random &random);
// Paints correction fluid over a box, its printed outline and letter gone.
void WhiteOutBox(cv::Mat &page, const TemplateRect &box, int dpi, Random &random);
// Sticks a label over an anchor.
void CoverAnchor(cv::Mat &page, const TemplateRect &anchor, int dpi, Random &random);

} // namespace sheetgen
