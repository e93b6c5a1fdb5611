// Judging the choice options of one registered page: which bubbles are filled in.
#pragma once

#include <vector>

#include <json/value.h>

#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// Below this jump in darkness a question has no clear split between filled and empty boxes.
constexpr double kLeastSplitGap = 20.0;
// Without a clear split a box is filled when this much darker than on the blank template, or when
// a jump of kLeastSplitGap parts the question's boxes by how much darker than empty each measures
// and it lies on the darker side, below kDarkenedApartShare of its empty grey: letters printed
// bolder in some bubbles than in others can hide a pencil fill's jump in mean grey, and an
// eraser's residue alone in a question can come near kMarkShareOfEmpty on a hard scan.
constexpr double kReferenceDarkening = 60.0;
constexpr double kDarkenedApartShare = 0.76;
// A box the split marks must also be this much darker than it measures empty (the same box on
// the blank template), beyond what the paper around it darkens the empty boxes nearby: on a page
// of small bubbles with their letters printed inside, the letters alone make jumps larger than
// kLeastSplitGap, and an empty bubble with a bolder letter is still empty.
constexpr double kEmptyDarkening = 12.0;
// A filled bubble: pencil or ink fills its area (AreaFilled against the paper around it) and it
// is this much darker than it measures empty on white paper (in proportion on darker paper),
// beyond the paper's darkening: a small bubble blurred by the scanner may lose its paper peak,
// not its mean, and an eraser's residue darkens a bubble by less. Such a box is a mark however
// few the page holds, and a question whose every box is one has no empty side for the split to
// take off: each box is marked.
constexpr double kFilledDarkening = 44.0;
// Paper around a box darker than this share of the page's paper is a crowd of filled boxes
// around it or a shadow, not paper as the light falls off across a page.
constexpr double kLeastPaperShare = 0.7;

// The paper's light around a box darker than this share of the page's paper is ink of a crowd
// of filled boxes, not a shadow: the box keeps the page's paper, unless it lies in a deep shadow
// (kDeepestShade).
constexpr double kDarkestShade = 0.55;

// Dirt, a smudge, a scanner's streak or an eraser's residue darkens a box and its print alike, by
// about a fifth at most. A box darkened so evenly is a mark only when its mean grey or its
// commonest grey is darker than this share of what it measures empty on the page, as pencil
// filling it makes it ...
constexpr double kMarkShareOfEmpty = 0.78;
// ... or when pencil strokes lie on its paper (a tick, a box filled in part): its commonest grey
// stays at least this share of the empty box's, and at least kStrokeTraceShare more of its pixels
// than empty are as dark as strokes (a smudge over part of the box leaves paper but no strokes) ...
constexpr double kPaperPeakShare = 0.9;
constexpr double kStrokeTraceShare = 0.08;
// ... or at least this share more of its pixels than empty are as dark as strokes.
constexpr double kStrokeAreaShare = 0.12;
// A box keeps its paper (kPaperPeakShare) only where the empty box's commonest grey is its paper:
// at least this share of the paper around it. A heavy letter inside a small round bubble holds
// more of the box than its paper does, and a box over it keeps that commonest grey whatever greys
// its paper.
constexpr double kLeastPaperPeakShare = 0.5;
// Yet where the scan prints a small letter heavier than the template does, dirt reaches
// kMarkShareOfEmpty of the template's box: there a box still as light as this share of the page's
// empty boxes of its position is dirt (unless pencil strokes lie on its paper).
constexpr double kDirtShareOfPageEmpty = 0.81;
// The scan prints a position darker than the template where its empty boxes measure below this
// share of the template's.
constexpr double kDarkerPrintShare = 0.98;
// A box not darker than this share of the page's empty boxes is also measured where the other
// boxes of its question put it (a smudge beside a bubble draws the located box onto itself), and
// is dirt there as light as kDirtShareInPlace of the page's empty boxes measured so: pencil fills
// the bubble itself. A box darker than that is a mark wherever it was located.
constexpr double kClearlyDarkShare = 0.72;
constexpr double kDirtShareInPlace = 0.88;

// Locates and measures every option of the page, then derives the page's mark and blank levels
// and each question's split. 0, or -1 when a box could not be located or measured.
int PreProcessObjections(const TemplatePage &page, PaperSlot &slot);
// The pre-pass, then the marks of every question. 0, or -1 when the pre-pass failed (every
// mark is then 0).
int JudgeObjections(const TemplatePage &page, PaperSlot &slot);
// Every page of the attached sheet: its number grid (page 0's digits go to the result's barcode
// value) and its choice marks, written into the result's "choice" values. 0, or -1 when a page's
// pre-pass failed (its marks are then 0).
int JudgeObjects(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                 Json::Value &result);

void ComputeMarkLevel(PaperSlot &slot);
// The page's blank level: the paper around its boxes (the median over the boxes), never the
// boxes themselves, which ink fills on a page answered throughout. Where a box's own paper is
// implausibly dark against it, the paper's light in a wider window around the box stands for it:
// a crowd of filled boxes, or a shadow over them all.
void ComputeBlankLevel(PaperSlot &slot);
// The same with the paper's light taken from image (the registered page, or it in full light).
void ComputeBlankLevel(PaperSlot &slot, const cv::Mat &image);
void FindGroupSplits(PaperSlot &slot);
// True when even the darkest options of the page are pale: nothing was filled in.
bool IsBlankPage(double markLevel, double blankLevel);
void ProcessNormalPaper(const TemplatePage &page, PaperSlot &slot);
void ProcessBlankPaper(const TemplatePage &page, PaperSlot &slot);

// The question box that a flat option record stands for, found by its group and position
// fields (the question lists are re-sorted while judging); null when there is none.
OptionBox *FindTwin(PaperSlot &slot, const OptionBox &option);

} // namespace quillon
