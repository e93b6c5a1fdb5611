// Ink a page adds to its template around a box, and how far it runs: a stamp's ring crosses
// bubbles and the paper between them alike, while a pencil's mark stops near its bubble.
#pragma once

#include <opencv2/core/mat.hpp>

#include <quillon/template_model.h>

namespace quillon {

// How far out from a box, in box heights, the template's print around it is kept (set-up).
constexpr double kAroundReach = 1.25;
// A pixel is ink added to the page where it is darker by at least this share than the paper
// around it on the page; the template's print is left out.
constexpr double kAddedInkDarkening = 0.2;

// Where the blank template is darker than its paper (paperGrey) around box, kAroundReach of its
// height out, and that place clipped to the image: box.matPrintAround and box.rcAround (set-up).
void KeepPrintAround(const cv::Mat &templateImage, OptionBox &box, double paperGrey);

// How far beyond the box, in its heights, the ink the page adds runs out on the second of the
// sides it runs out beyond: of the ink that touches the box's edge, inside or out, its template
// place moved to where it lies on the page (box.rcInPlace). A line through the box, a stamp's ring
// or word, runs out beyond two sides; a pencil's mark stops near its bubble, and a tick's tail
// leaves by one side or across a corner. Ink that runs straight across the whole kept place, a
// scanner's streak or a fold, is left out. 0 where the box has nothing kept.
double AddedInkReach(const cv::Mat &page, const OptionBox &box);

} // namespace quillon
