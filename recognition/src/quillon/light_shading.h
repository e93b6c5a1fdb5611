// Telling a light pencil shading from dirt: not by its darkness, which the two share, but by
// what dirt does and pencil does not. Dirt runs onto the paper around the bubble and is smooth;
// pencil pressed lightly stays on the bubble, leaves its grain on it and darkens part of it to
// a pencil's grey.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/template_model.h>

namespace quillon {

// Pixels at or below this share of the paper's grey are as dark as pencil pressed lightly.
constexpr double kPencilShareOfPaper = 0.76;
// On a bubble narrower than this the scanner's blur takes the grain off: there a shading darkens
// it to kMostSmallShadingShare of its empty grey at most (on the page, and on the template too),
// and at least kLeastSmallPencilGain more of its pixels than empty are as dark as pencil.
constexpr int kLeastShadedWidth = 16;
constexpr double kMostSmallShadingShare = 0.87;
constexpr double kLeastSmallPencilGain = 0.3;

// The box as located is narrower than kLeastShadedWidth.
inline bool SmallBubble(const OptionBox &box) { return box.rcFound.Width() < kLeastShadedWidth; }
// A shading darkens its box to this share of its empty grey at most, as located or where its
// question puts it (and, darker than kLeastShadingShare, is a mark by the other rules); where its
// question puts it, to kMostInPlaceShare at most ...
constexpr double kLeastShadingShare = 0.6;
constexpr double kMostShadingShare = 0.9;
constexpr double kMostInPlaceShare = 0.93;
// ... at least this share more of its pixels than empty are as dark as pencil (an eraser's
// residue leaves fewer), and lighter than kResidueShare, as light as residue, kPencilGainPerShare
// more for each share lighter ...
constexpr double kLeastPencilGain = 0.1;
constexpr double kResidueShare = 0.87;
constexpr double kPencilGainPerShare = 3.0;
// ... and its grain (the median of how much a pixel differs from its right-hand and lower
// neighbours together) is this much above the paper's. A smear darkens a box below
// kLeastSmearShare of its empty grey and is smooth: there pencil's grain must be coarser.
constexpr double kLeastGrainGain = 4.0;
constexpr double kLeastSmearShare = 0.8;
constexpr double kLeastDarkGrainGain = 10.0;
// The paper beside a shading, on both sides along its row and above or below it, holds at most
// this share more pixels darker than paper than on the template: dirt runs onto the paper around a
// bubble, a smear along the row, a thumbprint all around.
constexpr double kDarkPaperShare = 0.3;
// Nor is the paper's mean grey darkened by more than this against the template on one side along
// the row and on another: a thumbprint's ridges grey the paper around, too few of their pixels
// dark enough to count above, while an eraser's residue under them darkens the box to a shading's
// grey. A shading off the bubble's middle runs over one side.
constexpr double kMostSideDarkening = 0.035;
// A shading is an answer only as a person reads it on its page: darkened at least this share of
// what the candidate's marks found by the other rules darken theirs (their median), ...
constexpr double kLeastShareOfMarks = 0.5;
// On a bubble narrower than kLeastShadedWidth this share instead: the scanner's blur spreads an
// eraser's residue or a thumbprint's graphite through the whole of so small a bubble, greying it as
// a faint shading greys one, while it blurs the page's marks lighter.
constexpr double kLeastSmallShareOfMarks = 0.62;
// ... and standing out from its question: the next darkest box darkened at most this share of it.
constexpr double kMostShareOfNext = 0.5;

// The paper a little way out from each side of the box (left, right, top, bottom): a pencil's
// fill may run over the bubble's outline by a few pixels, above and below a wide bubble by as much
// of its height as beside it by less of its width.
std::array<cv::Rect, 4> PaperSides(const TemplateRect &box);

// How much the paper on side k of the box (left, right, top, bottom) is darkened
// (ShadingTraits::dSideDarkening), the template's paper there left out: print beside a bubble (its
// question's number) is there on the template too.
double SideDarkening(const OptionBox &box, std::size_t k);

// The share of the box's pixels as dark as pencil on paperGrey; 0 outside the image.
double PencilShare(const cv::Mat &image, const TemplateRect &box, double paperGrey);
// Of the paper a little way out from each side of the box (left, right, top, bottom), the share
// of pixels darker than paper is (at or below 0.88 of its grey); 1 where a side lies outside the
// image.
std::array<double, 4> DarkSides(const cv::Mat &image, const TemplateRect &box, double paperGrey);

// The box's mean grey over what it measures empty, the lower of its share as located and where its
// question puts it; kNotMeasured where it was not measured empty.
double ShadingShare(const OptionBox &box);
// The box holds a light shading: darker than its empty self by a pencil's share, as dark where
// its question puts it, grainier than its paper, darkened in part to a pencil's grey
// (pencilOffset: how many more of their pixels the page's boxes hold so than the template's) and
// with paper beside it.
bool LightShading(const OptionBox &box, double pencilOffset);
// How much the box is darkened, as a share of its empty grey (1 - ShadingShare); kNotMeasured
// where it was not measured empty.
double ShadingDarkening(const OptionBox &box);
// The median ShadingDarkening of the boxes marked in groups; kNotMeasured where none is.
double MarkDarkening(const std::vector<OptionGroup> &groups);
// The answer of a question no box of which is marked, shaded lightly: its darkest box, when that
// is a light shading, stands out from the rest of its question and is darkened comparably with the
// page's marks (markDarkening, from MarkDarkening before any light shading is taken). None on a
// page without marks: a blank sheet reads blank.
OptionBox *LightlyShaded(std::vector<OptionBox> &boxes, double pencilOffset, double markDarkening);
// The grain of the located box and the paper beside it, on the image it was measured on, where
// its ShadingShare is a shading's (after its pencil share and its empty shares on the page).
void MeasureShading(const cv::Mat &image, OptionBox &option);

} // namespace quillon
