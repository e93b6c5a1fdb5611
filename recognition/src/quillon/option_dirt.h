// Telling dirt from a mark where the option rules read a box as marked: a thumbprint, an ink
// stamp, graphite smeared by the hand or an eraser's residue darkens a box by as much as a light
// mark, but it does not stop at the bubble, or it leaves no pencil stroke in it.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/template_model.h>

namespace quillon {

// Dirt the hand leaves (graphite, skin, an eraser's residue, a stamp's grey ink) darkens a box by
// less than this share of its empty grey. A box darkened more is taken as marked whatever lies
// around it: on a hard scan the blur spreads a light mark's grey onto the paper beside it. A
// bubble narrower than kLeastShadedWidth, outline and letter, lies under dirt whole: up to
// kMostSmallDirtDarkening.
constexpr double kMostDirtDarkening = 0.32;
constexpr double kMostSmallDirtDarkening = 0.45;
// The paper beside a box counts as darkened with it where it is darkened at least this share of
// the box's own darkening (beyond the template's paper there), and at least kLeastSideDarkening:
// dirt runs on at a similar level, a mark's overflow or a neighbour's print does not. Between
// small bubbles, whose gaps are wide, kDirtSmallSideShare. On three sides of four,
// kDirtAroundShare: a thumbprint's ridges leave paper between them.
constexpr double kDirtSideShare = 0.4;
constexpr double kDirtSmallSideShare = 0.3;
constexpr double kDirtAroundShare = 0.3;
constexpr double kLeastSideDarkening = 0.03;
// Dirt across a row stops at neither end of it: a box and its neighbour darkened at least this
// share of the box's darkening, with the paper between them darkened with each, are one smear.
constexpr double kDirtNeighbourShare = 0.4;

// Ink added on the page that runs out this many of its heights beyond two sides of a box is a
// stamp's rings or word: a pencil's stroke stops near its bubble. A stamp's word and rings darken
// a box by up to kMostStampDarkening, where two stamps overlap; past kMostDirtDarkening that is
// told only on a page that shows its print as sharp and in place as its template (its print halo,
// PagePrintHalo, under kMostPrintHalo): where the scanner's blur spreads the print, it joins a
// tick's tail to its neighbours' print. And only where the box's commonest grey stays at
// kLeastStampPeakShare of the empty box's or above: a stamp's ink is grey, pencil or ink pressed
// into a box takes it lower. On a blurred page, where the ink runs on to the end of the place kept
// around the box (kStampReachShare of kAroundReach) and greys the box evenly, its commonest grey
// under kMostStampPeakShare of the empty box's: a tick's stroke leaves the box's paper showing,
// and the blur joins a light mark's tail to its neighbours' print over a shorter way.
constexpr double kLeastDirtInkReach = 1.0;
constexpr double kMostStampDarkening = 0.55;
constexpr double kMostPrintHalo = 0.25;
constexpr double kLeastStampPeakShare = 0.35;
constexpr double kStampReachShare = 0.95;
constexpr double kMostStampPeakShare = 0.8;

// A box that keeps its paper (its commonest grey at least kPaperPeakShare of the empty box's)
// holds a pencil's strokes, a tick or a part filled, only where at least kLeastStrokeGain more of
// its pixels than empty are as dark as strokes or kLeastPencilGainOnPaper more as dark as pencil:
// an eraser's flecks and the edge of a stamp's ring darken fewer. Up to kMostDirtPencilGain, a
// thumbprint's ridges darken more, yet its grey spreads beyond them: its darkening is at least
// kDirtDarkeningPerPencilGain of that share, a light pencil's stays with its strokes.
constexpr double kLeastStrokeGain = 0.15;
constexpr double kLeastPencilGainOnPaper = 0.15;
constexpr double kMostDirtPencilGain = 0.25;
constexpr double kDirtDarkeningPerPencilGain = 0.9;
// An eraser's residue greys a whole box by about a tenth, so its commonest grey falls to
// kResiduePeakShare of the empty box's, and leaves no stroke in it: fewer than kNoStrokeGain more
// of its pixels than empty as dark as strokes (up to kMostDirtPencilGain as dark as pencil).
constexpr double kResiduePeakShare = 0.85;
constexpr double kNoStrokeGain = 0.05;

// On a bubble narrower than kLeastShadedWidth the scanner's blur spreads dirt's grey and an
// eraser's residue over the whole bubble; pencil, pressed however lightly, darkens it by at least
// this share of its empty grey.
constexpr double kLeastSmallMarkDarkening = 0.15;
// Graphite or skin the hand leaves, or an eraser's residue, greys a small bubble evenly: its
// commonest grey falls to between kLeastGreyedPeakShare and kMostGreyedPeakShare of the empty
// bubble's. Pencil, pressed however lightly, leaves the bubble's paper showing between its strokes
// or takes its commonest grey further down.
constexpr double kLeastGreyedPeakShare = 0.83;
constexpr double kMostGreyedPeakShare = 0.95;

// An absent candidate's sheet, handled and rubbed, holds dirt only: few boxes marked, up to
// kMostBlankPageMarkShare of its questions (or kLeastBlankPageMarks on a page of few questions),
// none past dirt's darkening and none written in pencil. Pencil leaves its grain, at least
// kLeastBlankPencilGain more of a box's pixels than empty as dark as pencil, or its strokes, at
// least kLeastStrokeGain more as dark as strokes; on a bubble narrower than kLeastShadedWidth,
// where an eraser's flecks pass for strokes, kLeastSmallBlankPencilGain as dark as pencil. A smear,
// a thumbprint or an eraser's residue greys a box without either. A page answered once in light
// pencil keeps its grain, and a light shading beside the candidate's pencil is weighed against it.
// On a bubble wide enough for paper to show around it, a box without pencil's grain may be darker,
// up to kMostBlankRunOnDarkening, and hold an eraser's flecks as strokes, where its grey runs on
// onto the paper on kLeastBlankRunOnSides sides (see kRunOnSideShare): residue or graphite rubbed
// over the bubble and past it. A tick's tail crosses one side or two.
constexpr double kMostBlankPageMarkShare = 0.1;
constexpr std::size_t kLeastBlankPageMarks = 2;
constexpr double kLeastBlankPencilGain = 0.55;
constexpr double kLeastSmallBlankPencilGain = 0.43;
constexpr double kMostBlankRunOnDarkening = 0.4;
constexpr int kLeastBlankRunOnSides = 3;

// On a page the candidate answered, a box darkened no more than dirt darkens one, the only such
// mark of the page, that is darkened less than kLeastLoneShareOfMarks of the page's middle mark
// (MarkDarkening) and not written in pencil, is dirt: far lighter than every mark the candidate
// made, and holding neither pencil's grain nor its strokes.
constexpr double kLeastLoneShareOfMarks = 0.35;

// Where the page holds at most kMostStrayLightMarks boxes darkened no more than dirt darkens one,
// such a box darkened less than kLeastLoneShareOfMarks of the page's middle mark is dirt, grained
// like pencil or not, where its paper is darkened with it on kLeastRunOnSides sides, each by at
// least kRunOnSideShare of its own darkening: graphite rubbed off the hand runs on past the bubble,
// a light pencil mark stops at it. A candidate who marks lightly throughout leaves more such boxes.
// Paper darkened more than kMostRunOnSideShare of the box is a neighbour's fill or print, not dirt
// running on at its level. On a bubble narrower than kLeastShadedWidth, whose whole the scanner's
// blur greys with dirt, the share of the marks grows as dirt's bound does
// (kMostSmallDirtDarkening over kMostDirtDarkening).
constexpr std::size_t kMostStrayLightMarks = 2;
constexpr int kLeastRunOnSides = 2;
constexpr double kRunOnSideShare = 0.15;
constexpr double kMostRunOnSideShare = 1.0;

// A page the candidate answered in light pencil: at least kLeastPencilPageMarks marks, their middle
// one (MarkDarkening) darkened less than kMostPencilPageDarkening, as little as dirt darkens a box,
// yet with at least kLeastPencilPageGain more of its pixels than empty as dark as pencil (the
// middle of its marks). There the darkening tells dirt from the candidate's marks no more, but
// pencil's grain does: the one box of the page darkened no more than dirt darkens one and not
// written in pencil is dirt. With fewer marks, the page tells too little of the candidate's pencil.
constexpr std::size_t kLeastPencilPageMarks = 3;
constexpr double kMostPencilPageDarkening = 0.4;
constexpr double kLeastPencilPageGain = 0.6;

// Beside a darker mark of its question, a box darkened no more than dirt darkens one and less than
// kMostResidueShareOfMarks of the page's middle mark (MarkDarkening) is an answer rubbed out or a
// smear, where it is as smooth as an eraser's grey: its grain under kLeastGrainGain above the
// paper's. A light pencil mark beside the answer is that light too, and keeps pencil's grain. On a
// bubble narrower than kLeastShadedWidth, too small for grain, the darkness alone tells, as the
// split at the largest jump does: the jump from the marks down to it is the larger.
constexpr double kMostResidueShareOfMarks = 0.5;

// A neighbour's fill that runs over onto a bubble narrower than kLeastShadedWidth, from the next
// row or the box beside it, darkens the paper between them as a fill does, at least
// kLeastOverflowSideDarkening, and the bubble's half towards it, while the far half stays less than
// kMostOverflowFarShare as dark (both beyond the template's): the scanner's blur spreads a mark's
// grey over the whole of so small a bubble, however it was shaded, and a light mark high in its
// bubble under a heavy fill leaves the paper between them lighter. Such a box darkened less than
// kMostOverflowShareOfMarks of the page's middle mark (MarkDarkening) is not marked: it holds part
// of another's fill.
constexpr double kLeastOverflowSideDarkening = 0.6;
constexpr double kMostOverflowFarShare = 0.35;
constexpr double kMostOverflowShareOfMarks = 0.75;

// How much darker than paperGrey the paper around the box is on average (1 - its mean grey over
// paperGrey), left, right, top and bottom, with the box at place (its neighbours among question,
// its question's boxes, moved alike): along its question the middle of the gap to each neighbour,
// across it and past its question's ends a little way out, as a light shading's paper is taken.
// 0 where a side lies outside the image.
std::array<double, 4> PaperDarkeningAround(const cv::Mat &image,
                                           const std::vector<const OptionBox *> &question,
                                           const OptionBox &box, const TemplateRect &place,
                                           double paperGrey);

// How much darker than paperGrey the box's left, right, top and bottom halves are on average (1 -
// their mean grey over paperGrey); 0 for a half outside the image.
std::array<double, 4> HalfDarkenings(const cv::Mat &image, const TemplateRect &box,
                                     double paperGrey);

// The box is darkened no more than dirt darkens a box and, as a person sees it, by dirt: its
// paper is darkened with it on both sides along the row, or on three sides of a box wide enough
// for paper to show between the bubble and its neighbours (the scanner's blur spreads a small
// bubble's own grey above and below it); or it and a neighbour of its question are darkened
// together with the paper between them; or it keeps its paper with no pencil stroke on it; or it
// is a small bubble darkened less than pencil darkens one, or greyed evenly. Or, up to a stamp's
// darkening, ink the page adds runs through it as a stamp's does, or through a neighbour of its
// question. boxes is its question.
bool Dirt(const std::vector<OptionBox> &boxes, const OptionBox &box);

// Unmarks each box of a question that the other rules marked but that is Dirt.
void UnmarkDirt(std::vector<OptionBox> &boxes);

// Unmarks every box of a page that holds dirt only: see kMostBlankPageMarkShare. groups are the
// page's questions.
void UnmarkDirtOnBlankPage(std::vector<OptionGroup> &groups);

// Unmarks each box of a page that is residue beside a darker mark of its question: see
// kMostResidueShareOfMarks. groups are the page's questions, markDarkening their MarkDarkening.
void UnmarkResidueBesideMarks(std::vector<OptionGroup> &groups, double markDarkening);

// Unmarks each box of a page that holds another's fill run over onto it: see
// kLeastOverflowSideDarkening. groups are the page's questions, markDarkening their MarkDarkening.
void UnmarkOverflow(std::vector<OptionGroup> &groups, double markDarkening);

// Unmarks the one box of a page far lighter than the page's other marks and not written in
// pencil: see kLeastLoneShareOfMarks. groups are the page's questions.
void UnmarkLoneDirt(std::vector<OptionGroup> &groups);

// Unmarks the one box of a page answered in light pencil that holds neither pencil's grain nor its
// strokes: see kMostPencilPageDarkening. groups are the page's questions.
void UnmarkLoneDirtOnPencilPage(std::vector<OptionGroup> &groups);

// Unmarks the few light boxes of a page whose darkening runs on past the bubble: see
// kMostStrayLightMarks. groups are the page's questions.
void UnmarkStrayLightDirt(std::vector<OptionGroup> &groups);

} // namespace quillon
