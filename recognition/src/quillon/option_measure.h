// Locating one printed box on a registered page and describing its greys. The choice judgement,
// the single-box judgement and the number grid all measure their boxes this way.
#pragma once

#include <climits>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/grey_histogram.h>
#include <quillon/template_model.h>

namespace quillon {

// Pixels at or below this grey count as ink when a box is snapped onto its print ...
constexpr int kSnapDarkGrey = 210;
// ... and, on darker paper, pixels this much darker than the paper around the box.
constexpr int kInkBelowPaper = 40;
// "No pixels counted" in every mean of a histogram.
constexpr double kNoPixelsGrey = 230.0;

// True when any corner lies outside the image or the box is inverted.
bool RectOutsideImage(const cv::Mat &image, const TemplateRect &box);
// The same test for {x, y, width, height}.
bool RectXywhOutsideImage(const cv::Mat &image, int x, int y, int width, int height);
// Moves each edge into the image; true when nothing changed.
bool ClampRectToImage(const cv::Mat &image, TemplateRect &box);
// The box's outline, (blue, green, red) colour, 8-connected lines.
void DrawBox(const cv::Scalar &colour, int thickness, cv::Mat &image, const TemplateRect &box);

// Mean grey of a box taken over its half-open range (the last row and column are left out)
// and divided by its inclusive area; parts outside the image count nothing.
double HalfOpenMeanGrey(const cv::Mat &image, const TemplateRect &box);
// Mean grey of the box's pixels inside the image; nothing when none is.
std::optional<double> MeanGrey(const cv::Mat &image, const TemplateRect &box);

// The paper's grey around a box: the most common grey (in steps of 4) of the box grown by its
// own size on every side; kNoPixelsGrey outside the image.
double LocalPaperGrey(const cv::Mat &image, const TemplateRect &box);
// The same, of the greys above floor only: marks that cover the box's neighbours are no paper.
// Nothing when every grey around the box lies at or below floor.
std::optional<double> LocalPaperGreyAbove(const cv::Mat &image, const TemplateRect &box, int floor);
// The grey at or below which a pixel near the box is ink: kSnapDarkGrey, or kInkBelowPaper
// below darker paper.
int LocalDarkGrey(const cv::Mat &image, const TemplateRect &box);

// Slides the box up to a columns sideways and b rows up or down onto the position that holds
// the most ink (of positions holding equally much, the one nearest the template's). The result
// is one pixel narrower and lower than the box.
void SnapBox(const cv::Mat &image, const TemplateRect &box, TemplateRect &snapped, int a, int b);
// SnapBox with margins derived from the box's size, sideways at most largestShiftX; -1 for a
// box without extent.
int SnapBoxStd(const cv::Mat &image, const TemplateRect &box, TemplateRect &snapped,
               int largestShiftX = INT_MAX);
// Moves each edge inward by up to two lines, onto the innermost line paler than grey.
void TightenBoxEdges(TemplateRect &tightened, double grey, const cv::Mat &image,
                     const TemplateRect &box);
// How far the option boxes of a page are searched around their template place (the page's
// smallest gaps, and a sixth of the first box's width across, at most 6 rows down).
struct SearchMargins {
  int nHorizontal = 0;
  int nVertical = 0;
};
SearchMargins OptionSearchMargins(const TemplatePage &page, const TemplateRect &first);
// Snaps and tightens the box; keeps the template position when that is darker. 0 or -1.
int LocateOptionBox(const cv::Mat &image, const TemplateRect &box, TemplateRect &found,
                    OptionBox &option, int hMargin, int vMargin);
// Fills the option's histogram, peak and mean greys from the box. 0, or -1 outside the image.
int MeasureOptionBox(const cv::Mat &image, const TemplateRect &box, OptionBox &option);

// A box whose paper lies below this share of the page's paper is in a shadow, a tinted band or
// where the light falls off steeply: the boxes are measured again in full light.
constexpr double kShadedShare = 0.9;
// The page's light is taken at this many pixels to a step.
constexpr int kPageLightStep = 8;
// The page as it would scan in paper light everywhere: each pixel divided by the paper's light
// where it lies (the page shrunk to lightStep, its ink and marks closed over within a reach set
// by boxSize, the boxes' typical size), times paper.
cv::Mat InFullLight(const cv::Mat &image, double paper, int boxSize,
                    int lightStep = kPageLightStep);

// A deep shadow: paper light no darker than this share of the page's paper, as dark out to
// kShadeReach box sizes on every side. A shadow is wide and leaves paper at its level with print
// darker still; a crowd of filled boxes has paper between the questions, and ink and a block lie
// darker.
constexpr double kDeepestShade = 0.35;
constexpr int kShadeReach = 3;

// Of the pixels around a box, this share is darker than the paper's light there: paper shows
// between the boxes of a crowd filled throughout, where their own commonest grey is ink.
constexpr double kDarkerThanPaperShare = 0.85;
// The paper's light where the box lies, out to reach box sizes on every side: the grey that
// darkerShare of the pixels there lie below. A shadow or a tinted band darkens its paper and its
// print alike, a crowd of filled boxes leaves paper between them. kNoPixelsGrey for a box without
// extent.
double PaperLightAround(const cv::Mat &image, const TemplateRect &box, int reach = 1,
                        double darkerShare = kDarkerThanPaperShare);

// The paper's and the scanner's share of how much darker a page's boxes measure than empty: the
// median of their darkenings, since most boxes of a page are empty; 0 for none.
double PaperDarkening(std::vector<double> darkenings);

// The first bin with the largest count (0 when there are no bins).
int PeakBin(const GreyHistogram &histogram);
// Mean grey of the peak bin and the bins beside it that hold at least wellFilled pixels (the
// box's most common grey); count 0 and kNoPixelsGrey when none does.
struct PeakGreys {
  int nCount = 0;
  double dTotal = 0.0;
  double Grey() const { return nCount > 0 ? dTotal / nCount : kNoPixelsGrey; }
};
PeakGreys SumPeakBins(const GreyHistogram &histogram, int wellFilled);
PeakGreys SumPeakBins(const GreyHistogram &histogram);

// A bubble whose most common grey lies at most this share of the paper around it is filled in:
// pencil or ink covers its area. An empty bubble's most common grey is its paper however bold
// its printed letter; a soft pencil pressed lightly leaves about 0.7 of the paper's grey, an
// eraser's residue 0.8 and more.
constexpr double kFilledShareOfPaper = 0.76;
bool AreaFilled(double peakGrey, double paperGrey);
// Pencil strokes are darker than this share of the paper around them: dirt, a smudge or an
// eraser's residue is not.
constexpr double kStrokeShareOfPaper = 0.55;
// The share of the box's pixels that are as dark as pencil strokes on paperGrey; 0 for a box
// outside the image.
double StrokeShare(const cv::Mat &image, const TemplateRect &box, double paperGrey);
// The share of rect's pixels inside the image at or below grey; nothing when none is inside.
std::optional<double> ShareAtOrBelow(const cv::Mat &image, const cv::Rect &rect, double grey);
// Mean grey over the well-filled bins, or kNoPixelsGrey when none is.
double WellFilledMeanGrey(const GreyHistogram &histogram);

} // namespace quillon
