// Ink a page adds to its template around a box, and how far it runs: a stamp's ring crosses
// bubbles and the paper between them alike, while a pencil's mark stops near its bubble.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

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

// How far beyond a box, in its heights, ink the page adds to its template around it runs out on
// the second of the sides it runs out beyond: of the ink that touches the box's edge, inside or
// out, pieces of a grey line a few pixels apart in the open paper and its faint stretches there
// taken as one. A line through the box, a stamp's ring or word, runs out beyond two sides; a
// pencil's mark stops near its bubble, and a tick's tail leaves by one side or across a corner.
// Ink that runs straight across the whole kept place, a scanner's streak or a fold, is left out.
// Measured at the box's template place moved to where it lies on the page (box.rcInPlace); 0 where
// the box has nothing kept, and where it is short of leastReach: most boxes have no ink that far
// on two sides, and are not followed out.
double AddedInkReach(const cv::Mat &page, const OptionBox &box, double leastReach);

// The share of the pixels just outside the template's print around the box that the page darkens
// as ink: high where the page lies off its template there, and its print reads as ink added. None
// where the box has no print kept.
std::optional<double> BoxPrintHalo(const cv::Mat &page, const OptionBox &box);

// Boxes of a page sampled for its print halo, spread over the page.
constexpr std::size_t kHaloSample = 16;

// The share of the pixels just outside the template's print around empty boxes that the page
// darkens as ink, over the page (the middle of kHaloSample of emptyBoxes): near 0 where the page
// shows its print as sharp and in place as its template, high where the scanner's blur spreads the
// print or the page lies off its template, and the print's spread is taken for ink. Around a box
// that ink crosses, the ink itself darkens those pixels: it is measured on empty boxes. 1 where
// none of them has print kept.
double PagePrintHalo(const cv::Mat &page, const std::vector<const OptionBox *> &emptyBoxes);

} // namespace quillon
