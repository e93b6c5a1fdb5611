// Ink on a page beyond its template's print, followed out from a box.
#include <quillon/added_ink.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/image_region.h>

namespace quillon {
namespace {

// The template counts as print where it is darker than this share of its paper: the grey edge of
// a printed line too.
constexpr double kPrintShareOfPaper = 0.9;
// A row or column of the kept place whose paper is at least this share added ink is a line across
// the page; a stamp's ring, curved, covers far less of any.
constexpr double kLineAcrossShare = 0.85;
// The scanner's blur and a stamp's unevenly taken ink break its thin lines into pieces a few
// pixels apart: pieces this near in the open paper are one line. Not beside print, whose blurred
// edge reads as ink too, nor beside a pencil's or pen's dark mark, whose blurred rim would join
// a light mark beside it to whatever that mark runs into.
constexpr int kOpenGapReach = 2;
constexpr int kPrintEdgeReach = 1;
// Darker than this share of the paper around the box is a pencil's or pen's mark (or two stamps
// over one another): one stamp's ink stays lighter. Its blurred rim reaches this far.
constexpr double kDarkMarkShare = 0.35;
constexpr int kDarkRimReach = 3;
// In the open paper a stamp's line is followed down to this darkening: the blur and the unevenly
// taken ink leave stretches of a ring fainter than kAddedInkDarkening.
constexpr double kFaintInkDarkening = 0.15;
constexpr int kAddedInkPercent = static_cast<int>(kAddedInkDarkening * 100 + 0.5);
constexpr int kFaintInkPercent = static_cast<int>(kFaintInkDarkening * 100 + 0.5);

// How many pixels of each row (dim 1) or column (dim 0) of a mask are set.
cv::Mat SetPerLine(const cv::Mat &mask, int dim) {
  cv::Mat sums;
  cv::reduce(mask, sums, dim, cv::REDUCE_SUM, CV_32S);
  return sums / 255;
}

// Clears the ink of each row (column) that runs across the place's paper, and of the rows
// (columns) within reach of it: a blurred line's fringe covers less of its rows.
void ClearLinesAcross(cv::Mat &ink, const cv::Mat &print, int reach) {
  const auto across = [&](int dim, int n, int length, auto clear) {
    const cv::Mat inkSet = SetPerLine(ink, dim);
    const cv::Mat printSet = SetPerLine(print, dim);
    std::vector<int> lines;
    for (int i = 0; i < n; ++i) {
      const int paper = length - printSet.at<int>(i);
      if (paper * 2 >= length && inkSet.at<int>(i) >= kLineAcrossShare * paper)
        lines.push_back(i);
    }
    for (const int i : lines)
      clear(std::max(0, i - reach), std::min(n, i + reach + 1));
  };
  across(1, ink.rows, ink.cols, [&](int from, int to) { ink.rowRange(from, to).setTo(0); });
  across(0, ink.cols, ink.rows, [&](int from, int to) { ink.colRange(from, to).setTo(0); });
}

// Where the page is darker by darkeningPercent of its paper, print left out.
cv::Mat DarkerThanPaper(const cv::Mat &grey, const cv::Mat &paper, const cv::Mat &print,
                        int darkeningPercent) {
  // grey <= (1 - darkening) * paper, kept in integers.
  const int kept = 100 - darkeningPercent;
  cv::Mat ink(grey.size(), CV_8UC1);
  for (int y = 0; y < grey.rows; ++y) {
    const std::uint8_t *g = grey.ptr<std::uint8_t>(y);
    const std::uint8_t *p = paper.ptr<std::uint8_t>(y);
    const std::uint8_t *printed = print.ptr<std::uint8_t>(y);
    std::uint8_t *out = ink.ptr<std::uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x)
      out[x] = 100 * g[x] <= kept * p[x] && printed[x] == 0 ? 255 : 0;
  }
  return ink;
}

// Whether there is ink at least far beyond the place on two of its sides: the ink it joins can
// run no farther out than that.
bool InkFarOnTwoSides(const cv::Mat &ink, const cv::Rect &place, int far) {
  const int right = place.x + place.width + std::max(0, far - 1);
  const int bottom = place.y + place.height + std::max(0, far - 1);
  const std::array<cv::Rect, 4> beyond{cv::Rect(0, 0, place.x - far + 1, ink.rows),
                                       cv::Rect(right, 0, ink.cols - right, ink.rows),
                                       cv::Rect(0, 0, ink.cols, place.y - far + 1),
                                       cv::Rect(0, bottom, ink.cols, ink.rows - bottom)};
  int sides = 0;
  for (const cv::Rect &side : beyond) {
    const cv::Rect within = side & cv::Rect(0, 0, ink.cols, ink.rows);
    if (!within.empty() && cv::countNonZero(ink(within)) > 0)
      ++sides;
  }
  return sides >= 2;
}

// The share of the pixels just outside the print that are ink; none where there is no print.
std::optional<double> PrintHalo(const cv::Mat &ink, const cv::Mat &print) {
  cv::Mat outside;
  cv::dilate(print, outside, cv::Mat());
  outside &= ~print;
  const int around = cv::countNonZero(outside);
  if (around == 0)
    return std::nullopt;
  return cv::countNonZero(outside & ink) / static_cast<double>(around);
}

// The page around a box, as its template's print is kept there (KeepPrintAround), and the ink the
// page adds to that print.
struct InkAround {
  cv::Mat print;
  cv::Mat ink;
  cv::Mat grey;   // the page there
  cv::Mat paper;  // the paper's grey beside each pixel
  cv::Rect place; // the box's place on the page, within them
};

std::optional<InkAround> FindInkAround(const cv::Mat &page, const OptionBox &box) {
  if (box.matPrintAround.empty() || page.type() != CV_8UC1 || box.rcInPlace.IsZero())
    return std::nullopt;
  const cv::Point shift(box.rcInPlace.left - box.rcBox.left, box.rcInPlace.top - box.rcBox.top);
  const cv::Rect kept = ToCvRect(box.rcAround);
  const cv::Rect there = ClipToImage(kept + shift, page.size());
  if (there.empty())
    return std::nullopt;
  const cv::Mat grey = page(there);
  InkAround around;
  around.print = box.matPrintAround(there - shift - kept.tl());
  around.place = ToCvRect(box.rcInPlace) - there.tl();
  // The paper's grey beside each pixel: a stamp's line and a pencil's stroke are narrower than
  // half a box, so the brightest grey that near is paper, under a shadow too.
  const int side = std::max(3, (box.rcInPlace.Height() / 2) | 1);
  cv::Mat paper;
  cv::dilate(grey, paper, cv::getStructuringElement(cv::MORPH_RECT, {side, side}));
  around.ink = DarkerThanPaper(grey, paper, around.print, kAddedInkPercent);
  around.grey = grey;
  around.paper = paper;
  return around;
}

cv::Mat Disc(int radius) {
  return cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * radius + 1, 2 * radius + 1});
}

// Where pieces of ink are not joined across open paper: beside the print, and over a dark mark
// outside the box and its rim.
cv::Mat NoOpenJoin(const InkAround &around, double paperGrey) {
  cv::Mat avoided;
  cv::dilate(around.print, avoided, Disc(kPrintEdgeReach));
  if (paperGrey > 0) {
    cv::Mat dark = around.grey < kDarkMarkShare * paperGrey;
    cv::dilate(dark, dark, Disc(kDarkRimReach));
    dark(around.place).setTo(0);
    avoided |= dark;
  }
  return avoided;
}

} // namespace

void KeepPrintAround(const cv::Mat &templateImage, OptionBox &box, double paperGrey) {
  box.matPrintAround.release();
  box.rcAround = {};
  if (templateImage.type() != CV_8UC1 || paperGrey <= 0)
    return;
  const int reach = static_cast<int>(std::lround(kAroundReach * box.rcBox.Height()));
  const cv::Rect place =
      ClipToImage(ToCvRect(box.rcBox) - cv::Point(reach, reach) + cv::Size(2 * reach, 2 * reach),
                  templateImage.size());
  if (place.empty())
    return;
  cv::Mat print = templateImage(place) < kPrintShareOfPaper * paperGrey;
  // The page lies a pixel off its template here and there.
  cv::dilate(print, box.matPrintAround, cv::Mat());
  box.rcAround = {place.x, place.y, place.x + place.width - 1, place.y + place.height - 1};
}

double AddedInkReach(const cv::Mat &page, const OptionBox &box, double leastReach) {
  std::optional<InkAround> around = FindInkAround(page, box);
  if (!around)
    return 0.0;
  cv::Mat &ink = around->ink;
  const cv::Rect &place = around->place;
  const int height = box.rcInPlace.Height();
  const int bridge = std::max(2, height / 8);
  if (!InkFarOnTwoSides(ink, place, static_cast<int>(std::ceil(leastReach * height)) - bridge))
    return 0.0;
  ClearLinesAcross(ink, around->print, bridge);
  // Ink crossing a printed line is cut by it where the print is left out: it is let into the
  // print a little way from both sides, so that it meets.
  cv::Mat grown;
  cv::dilate(ink, grown, Disc(bridge));
  ink |= grown & around->print;
  // Pieces of a line broken in the open paper are joined across their gaps, and its faint
  // stretches there count; how far the ink runs is measured on the ink alone.
  const cv::Mat avoided = NoOpenJoin(*around, box.dPaperGrey);
  cv::Mat joinable;
  cv::dilate(ink & ~avoided, joinable, Disc(kOpenGapReach));
  ink |= DarkerThanPaper(around->grey, around->paper, around->print, kFaintInkPercent) & ~avoided;
  joinable = (joinable & ~avoided) | ink;
  // The box's edge joins whatever ink touches it, inside or out.
  cv::rectangle(ink, place, cv::Scalar(255), 3);
  cv::rectangle(joinable, place, cv::Scalar(255), 3);
  if (!cv::Rect(0, 0, ink.cols, ink.rows).contains(place.tl()))
    return 0.0;
  // The ink connected to the box's edge, found by filling it from there.
  cv::floodFill(joinable, place.tl(), cv::Scalar(128), nullptr, cv::Scalar(), cv::Scalar(), 8);
  const cv::Rect joined = cv::boundingRect((joinable == 128) & ink);
  // Beyond each side; a line through the box runs out beyond two, a tick's stroke beyond one or
  // across the corner it leaves by.
  std::array<int, 4> beyond{place.x - joined.x, joined.br().x - place.br().x, place.y - joined.y,
                            joined.br().y - place.br().y};
  std::sort(beyond.begin(), beyond.end(), std::greater<>());
  const double reach = std::max(0, beyond[1]) / static_cast<double>(height);
  return reach >= leastReach ? reach : 0.0;
}

std::optional<double> BoxPrintHalo(const cv::Mat &page, const OptionBox &box) {
  const std::optional<InkAround> around = FindInkAround(page, box);
  return around ? PrintHalo(around->ink, around->print) : std::nullopt;
}

double PagePrintHalo(const cv::Mat &page, const std::vector<const OptionBox *> &emptyBoxes) {
  std::vector<double> halos;
  const std::size_t step = std::max<std::size_t>(1, emptyBoxes.size() / kHaloSample);
  for (std::size_t i = 0; i < emptyBoxes.size() && halos.size() < kHaloSample; i += step)
    if (const std::optional<double> halo = BoxPrintHalo(page, *emptyBoxes[i]))
      halos.push_back(*halo);
  if (halos.empty())
    return 1.0;
  const auto middle = halos.begin() + static_cast<std::ptrdiff_t>(halos.size() / 2);
  std::nth_element(halos.begin(), middle, halos.end());
  return *middle;
}

} // namespace quillon
