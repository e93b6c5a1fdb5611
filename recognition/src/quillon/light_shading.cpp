// Measures and the test of a light pencil shading.
#include <quillon/light_shading.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <quillon/option_measure.h>

namespace quillon {
namespace {

// Darker than this share of the paper is print or a stroke, not the grain of a shading.
constexpr double kPrintShareOfPaper = 0.45;
// Pixels beside a box at or below this share of the paper's grey are no paper.
constexpr double kPaperShareOfPaper = 0.88;

cv::Rect Inside(const cv::Mat &image, const cv::Rect &rect) {
  return rect & cv::Rect(0, 0, image.cols, image.rows);
}

// The median over rect's pixels of how much each differs from its right-hand and lower
// neighbours together, of pixels lighter than print and at most as light as lightest (with their
// neighbours); 0 when there are none. Print's edges are few against a bubble's or paper's pixels,
// and leave the median.
double MedianGrain(const cv::Mat &image, const cv::Rect &rect, double paperGrey, int lightest) {
  const cv::Rect area = Inside(image, rect);
  const int print = static_cast<int>(kPrintShareOfPaper * paperGrey);
  const auto between = [&](int grey) { return grey > print && grey <= lightest; };
  std::array<int, 511> counts{};
  int total = 0;
  for (int y = area.y; y + 1 < area.y + area.height; ++y) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    const unsigned char *next = image.ptr<unsigned char>(y + 1);
    for (int x = area.x; x + 1 < area.x + area.width; ++x) {
      if (!between(row[x]) || !between(row[x + 1]) || !between(next[x]))
        continue;
      ++counts[std::abs(row[x] - row[x + 1]) + std::abs(row[x] - next[x])];
      ++total;
    }
  }
  int seen = 0;
  for (std::size_t d = 0; d < counts.size(); ++d) {
    seen += counts[d];
    if (2 * seen > total)
      return static_cast<double>(d);
  }
  return 0.0;
}

// Paper on both sides along the row and above or below: at most kDarkPaperShare more of its
// pixels than on the template are darker than paper (print beside a bubble is there on the
// template too). A shading off the bubble's middle may run over one side along the row where the
// other three are paper; a smear along the row runs over both, a thumbprint all around.
bool PaperBeside(const std::array<double, 4> &sides, const std::array<double, 4> &empty,
                 bool rowWise) {
  const auto clean = [&](std::size_t k) { return sides[k] - empty[k] <= kDarkPaperShare; };
  // Sides are left, right, top, bottom.
  const std::size_t along[2] = {rowWise ? 0u : 2u, rowWise ? 1u : 3u};
  const std::size_t across[2] = {rowWise ? 2u : 0u, rowWise ? 3u : 1u};
  const int alongClean = clean(along[0]) + clean(along[1]);
  const int acrossClean = clean(across[0]) + clean(across[1]);
  return (alongClean == 2 && acrossClean >= 1) || (alongClean == 1 && acrossClean == 2);
}

// The paper's mean grey is darkened against the template's along the row on one side of the box
// and on another side as well. Across the row alone, the paper may be greyed by the marks of the
// questions above and below, run over their bubbles.
bool GreyedBeside(const OptionBox &box) {
  const auto greyed = [&](std::size_t k) { return SideDarkening(box, k) > kMostSideDarkening; };
  // Sides are left, right, top, bottom.
  const bool rowWise = box.nDirection == 0;
  const int along = greyed(rowWise ? 0 : 2) + greyed(rowWise ? 1 : 3);
  const int across = greyed(rowWise ? 2 : 0) + greyed(rowWise ? 3 : 1);
  return along >= 1 && along + across >= 2;
}

// The box's mean grey over empty, as located or where its question puts it, against the page's
// empty boxes of its position (or the template's on this paper where those are mostly filled).
// On a bubble too small for its grain, against the template's as well: a letter filled throughout
// a page in pencil as light as a shading leaves no empty box of its position to compare with.
struct Shares {
  double dLocated = kNotMeasured;
  double dInPlace = kNotMeasured;
};

Shares SharesOfEmpty(const OptionBox &box) {
  Shares shares;
  if (box.dEmptyGrey == kNotMeasured || box.dEmptyPaperGrey <= 0 || box.dPaperGrey <= 0)
    return shares;
  const double onTemplate = box.dEmptyGrey * box.dPaperGrey / box.dEmptyPaperGrey;
  const bool small = SmallBubble(box);
  double empty = onTemplate;
  if (box.dEmptyShareOnPage != kNotMeasured) {
    const double onPage = box.dEmptyShareOnPage * box.dPaperGrey;
    empty = small ? std::max(onPage, onTemplate) : onPage;
  }
  if (empty <= 0)
    return shares;
  shares.dLocated = box.dMeanGrey / empty;
  if (box.dMeanInPlace != kNotMeasured && box.dEmptyInPlaceOnPage != kNotMeasured) {
    const double onPage = box.dEmptyInPlaceOnPage * box.dPaperGrey;
    const double emptyInPlace = small ? std::max(onPage, onTemplate) : onPage;
    if (emptyInPlace > 0)
      shares.dInPlace = box.dMeanInPlace / emptyInPlace;
  }
  return shares;
}

// The lower of the two shares; the located one where the other was not measured.
double LowerShare(const Shares &shares) {
  if (shares.dLocated == kNotMeasured || shares.dInPlace == kNotMeasured)
    return shares.dLocated;
  return std::min(shares.dLocated, shares.dInPlace);
}

// How much the box is darkened where its question puts it, against the page's empty boxes of its
// position there; as located where that was not measured.
double InPlaceDarkening(const OptionBox &box) {
  if (box.dMeanInPlace != kNotMeasured && box.dEmptyInPlaceOnPage > 0 && box.dPaperGrey > 0)
    return 1.0 - box.dMeanInPlace / (box.dEmptyInPlaceOnPage * box.dPaperGrey);
  const double share = SharesOfEmpty(box).dLocated;
  return share == kNotMeasured ? 0.0 : 1.0 - share;
}

} // namespace

std::array<cv::Rect, 4> PaperSides(const TemplateRect &box) {
  const int w = box.Width();
  const int h = box.Height();
  const int gapX = std::max(2, w / 6);
  const int gapY = std::max(2, h / 2);
  const int sideX = std::max(2, w / 4);
  const int sideY = std::max(2, h / 4);
  return {cv::Rect(box.left - gapX - sideX, box.top, sideX, h),
          cv::Rect(box.left + w + gapX, box.top, sideX, h),
          cv::Rect(box.left, box.top - gapY - sideY, w, sideY),
          cv::Rect(box.left, box.top + h + gapY, w, sideY)};
}

double SideDarkening(const OptionBox &box, std::size_t k) {
  return box.shading.dSideDarkening[k] - box.dEmptySideDarkening[k];
}

double PencilShare(const cv::Mat &image, const TemplateRect &box, double paperGrey) {
  return ShareAtOrBelow(image, {box.left, box.top, box.Width(), box.Height()},
                        kPencilShareOfPaper * paperGrey)
      .value_or(0.0);
}

std::array<double, 4> DarkSides(const cv::Mat &image, const TemplateRect &box, double paperGrey) {
  std::array<double, 4> shares{1.0, 1.0, 1.0, 1.0};
  if (box.Width() <= 0 || box.Height() <= 0 || image.type() != CV_8UC1 || paperGrey <= 0)
    return shares;
  const std::array<cv::Rect, 4> sides = PaperSides(box);
  for (std::size_t k = 0; k < sides.size(); ++k)
    shares[k] = ShareAtOrBelow(image, sides[k], kPaperShareOfPaper * paperGrey).value_or(1.0);
  return shares;
}

double ShadingShare(const OptionBox &box) { return LowerShare(SharesOfEmpty(box)); }

double ShadingDarkening(const OptionBox &box) {
  const double share = ShadingShare(box);
  return share == kNotMeasured ? kNotMeasured : 1.0 - share;
}

double MarkDarkening(const std::vector<OptionGroup> &groups) {
  std::vector<double> darkenings;
  for (const OptionGroup &group : groups)
    for (const OptionBox &box : group.vecBoxes)
      if (box.nMark == 2)
        if (const double darkening = ShadingDarkening(box); darkening != kNotMeasured)
          darkenings.push_back(darkening);
  if (darkenings.empty())
    return kNotMeasured;
  const auto middle = darkenings.begin() + static_cast<std::ptrdiff_t>(darkenings.size() / 2);
  std::nth_element(darkenings.begin(), middle, darkenings.end());
  return *middle;
}

OptionBox *LightlyShaded(std::vector<OptionBox> &boxes, double pencilOffset, double markDarkening) {
  if (markDarkening == kNotMeasured || markDarkening <= 0)
    return nullptr;
  OptionBox *darkest = nullptr;
  double most = 0.0;
  for (OptionBox &box : boxes) {
    // Beside a mark, a light shading is an answer rubbed out or a smear.
    if (box.nMark == 2)
      return nullptr;
    const double darkening = ShadingDarkening(box);
    if (darkening != kNotMeasured && (!darkest || darkening > most)) {
      darkest = &box;
      most = darkening;
    }
  }
  // Far lighter than the candidate's marks is dirt or what an eraser left.
  if (!darkest)
    return nullptr;
  const double share = SmallBubble(*darkest) ? kLeastSmallShareOfMarks : kLeastShareOfMarks;
  if (most < share * markDarkening)
    return nullptr;
  // Darkened like the rest of its question where the question puts them, a smear across the row
  // (a box beside a shading may be drawn onto it as located, so not as located). A second light
  // shading beside it is not dirt: the darker one is the answer.
  for (const OptionBox &box : boxes)
    if (&box != darkest && InPlaceDarkening(box) > kMostShareOfNext * most &&
        !LightShading(box, pencilOffset))
      return nullptr;
  return LightShading(*darkest, pencilOffset) ? darkest : nullptr;
}

bool LightShading(const OptionBox &box, double pencilOffset) {
  if (box.dEmptyPencilShare == kNotMeasured)
    return false;
  // As dark where its question puts it: a smudge beside a bubble draws its box onto itself. A
  // shading off the bubble's middle draws it too, so the darker of the two places is its share.
  const Shares shares = SharesOfEmpty(box);
  if (shares.dLocated == kNotMeasured ||
      (shares.dInPlace != kNotMeasured && shares.dInPlace > kMostInPlaceShare))
    return false;
  const double share = LowerShare(shares);
  const ShadingTraits &traits = box.shading;
  const double pencilGain = traits.dPencilShare - box.dEmptyPencilShare - pencilOffset;
  if (share < kLeastShadingShare ||
      !PaperBeside(traits.dDarkSides, box.dEmptyDarkSides, box.nDirection == 0) ||
      GreyedBeside(box))
    return false;
  if (SmallBubble(box))
    return share <= kMostSmallShadingShare && pencilGain >= kLeastSmallPencilGain;
  if (share > kMostShadingShare)
    return false;
  // Darker than a smear's lightest, only pencil's coarse grain tells it from one.
  const double grainGain = traits.dGrain - traits.dPaperGrain;
  if (grainGain < (share < kLeastSmearShare ? kLeastDarkGrainGain : kLeastGrainGain))
    return false;
  // An eraser's residue darkens the print's blurred edges to a pencil's grey: a lighter box
  // needs more of its pixels so.
  return pencilGain >=
         kLeastPencilGain + kPencilGainPerShare * std::max(0.0, share - kResidueShare);
}

void MeasureShading(const cv::Mat &image, OptionBox &option) {
  const TemplateRect &box = option.rcFound;
  const double paperGrey = option.dPaperGrey;
  const int w = box.Width();
  const int h = box.Height();
  // Only a box as dark as a shading needs its grain and paper: most are empty.
  const double share = ShadingShare(option);
  if (w <= 0 || h <= 0 || image.type() != CV_8UC1 || paperGrey <= 0 || share == kNotMeasured ||
      share < kLeastShadingShare || share > std::max(kMostShadingShare, kMostSmallShadingShare))
    return;
  ShadingTraits &traits = option.shading;
  // The grain inside the bubble's outline, the paper's beside it.
  const int inX = std::max(1, w / 6);
  const int inY = std::max(1, h / 6);
  // Of the bubble's darkened pixels only: a shading over part of it leaves paper beside it.
  traits.dGrain = MedianGrain(image, {box.left + inX, box.top + inY, w - 2 * inX, h - 2 * inY},
                              paperGrey, static_cast<int>(kPaperShareOfPaper * paperGrey));
  const std::array<cv::Rect, 4> sides = PaperSides(box);
  traits.dPaperGrain = MedianGrain(image, sides[0], paperGrey, 255);
  for (std::size_t k = 1; k < sides.size(); ++k)
    traits.dPaperGrain = std::min(traits.dPaperGrain, MedianGrain(image, sides[k], paperGrey, 255));
  traits.dDarkSides = DarkSides(image, box, paperGrey);
}

} // namespace quillon
