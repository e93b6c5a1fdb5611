// Judging every choice option of both registered pages.
#include <quillon/option_judgement.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>

#include <quillon/added_ink.h>
#include <quillon/library_log.h>
#include <quillon/light_shading.h>
#include <quillon/number_grid.h>
#include <quillon/option_dirt.h>
#include <quillon/option_measure.h>

namespace quillon {

namespace {

const cv::Scalar kGreen(0, 255, 0);

bool HasOptions(const PaperSlot &slot) { return !slot.vecOptions.empty(); }

void ClearMarks(PaperSlot &slot) {
  for (OptionGroup &group : slot.vecChoiceGroups)
    for (OptionBox &box : group.vecBoxes)
      box.nMark = 0;
}

// Sum of peak totals over sum of peak counts of boxes [first, last).
double PeakLevel(const std::vector<OptionBox> &boxes, std::size_t first, std::size_t last) {
  double total = 0.0;
  long long count = 0;
  for (std::size_t i = first; i < last; ++i) {
    total += boxes[i].dPeakTotal;
    count += boxes[i].nPeakCount;
  }
  return count > 0 ? total / static_cast<double>(count) : 0.0;
}

bool InkFilled(const OptionBox &box) { return AreaFilled(box.dPeakGrey, box.dPaperGrey); }

// The share of kFilledDarkening that the other boxes of a question filled throughout need.
constexpr double kLighterFillShare = 0.5;

// kFilledDarkening on the box's paper.
double FilledDarkening(const OptionBox &box) {
  return kFilledDarkening * std::clamp(box.dPaperGrey, 0.0, 255.0) / 255.0;
}

// How much darker than its empty self the box measures, the template's paper and the page's taken
// in proportion; none when the box was not measured on the template.
std::optional<double> DarkeningOnPaper(const OptionBox &box) {
  if (box.dEmptyGrey == kNotMeasured || box.dEmptyPaperGrey <= 0 || box.dPaperGrey <= 0)
    return std::nullopt;
  return box.dEmptyGrey * box.dPaperGrey / box.dEmptyPaperGrey - box.dMeanGrey;
}

// Darker than its empty self by more than the paper around it explains. Told without the page's
// other boxes, which ink may fill throughout.
bool DarkerThanItsPaper(const OptionBox &box, double share = 1.0) {
  const std::optional<double> darkening = DarkeningOnPaper(box);
  return darkening && *darkening >= share * FilledDarkening(box);
}

// Pencil or ink fills it and it is darker than its paper explains. Either alone also holds for
// some empty boxes: a small bubble blurred by the scanner loses its paper peak, and the print of a
// resampled page darkens the boxes by more than the paper.
bool WrittenIn(const OptionBox &box) { return InkFilled(box) && DarkerThanItsPaper(box); }

void AddPaperDarkenings(const std::vector<OptionBox> &boxes, std::vector<double> &darkenings) {
  for (const OptionBox &box : boxes)
    if (box.dEmptyGrey != kNotMeasured && !WrittenIn(box))
      darkenings.push_back(box.dEmptyGrey - box.dMeanGrey);
}

// Over the page's boxes measured empty at set-up, leaving out those written in: on a page with
// many questions filled throughout, those would be most.
double PagePaperDarkening(const std::vector<OptionBox> &boxes) {
  std::vector<double> darkenings;
  darkenings.reserve(boxes.size());
  AddPaperDarkenings(boxes, darkenings);
  return PaperDarkening(std::move(darkenings));
}

// The same around question g: it and the questions printed next to it (kNearbyQuestions on
// either side), so that light falling off across a page is left out where it falls.
constexpr std::size_t kNearbyQuestions = 2;
double NearbyPaperDarkening(const PaperSlot &slot, std::size_t g) {
  std::vector<double> darkenings;
  const std::size_t first = g > kNearbyQuestions ? g - kNearbyQuestions : 0;
  const std::size_t last = std::min(slot.vecChoiceGroups.size(), g + kNearbyQuestions + 1);
  for (std::size_t k = first; k < last; ++k)
    AddPaperDarkenings(slot.vecChoiceGroups[k].vecBoxes, darkenings);
  return PaperDarkening(std::move(darkenings));
}

void SortByMeanGrey(std::vector<OptionBox> &boxes) {
  std::sort(boxes.begin(), boxes.end(),
            [](const OptionBox &a, const OptionBox &b) { return a.dMeanGrey < b.dMeanGrey; });
}

// The middle of values (the lower of the two middle ones).
int MiddleOf(std::vector<int> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The spread of values.
int SpreadOf(const std::vector<int> &values) {
  const auto [least, most] = std::minmax_element(values.begin(), values.end());
  return *most - *least;
}

// Measures each located box again where the other boxes of its question put it: its registered
// place moved as far as they were drawn to their print. A smudge beside one bubble draws that
// box aside, not its neighbours; a page a little off its registration moves them all alike.
// Not where they were drawn apart by more than half a box: on a blurred scan a column of boxes
// is drawn to each other's print, and their moves tell nothing of this one's place.
void MeasureInPlace(const cv::Mat &image, std::vector<OptionBox> &options) {
  std::map<int, std::vector<const OptionBox *>> questions = BoxesByQuestion(options);
  for (OptionBox &option : options) {
    option.dMeanInPlace = kNotMeasured;
    option.rcInPlace = option.rcBox;
    std::vector<int> dx;
    std::vector<int> dy;
    for (const OptionBox *other : questions[option.nGroup]) {
      if (other == &option)
        continue;
      // Twice the move of the box's middle, in whole pixels.
      dx.push_back(other->rcFound.left + other->rcFound.right - other->rcBox.left -
                   other->rcBox.right);
      dy.push_back(other->rcFound.top + other->rcFound.bottom - other->rcBox.top -
                   other->rcBox.bottom);
    }
    if (dx.empty() || SpreadOf(dx) > option.rcBox.Width() || SpreadOf(dy) > option.rcBox.Height())
      continue;
    TemplateRect place = option.rcBox;
    const int moveX = MiddleOf(dx) / 2;
    const int moveY = MiddleOf(dy) / 2;
    place.left += moveX;
    place.right += moveX;
    place.top += moveY;
    place.bottom += moveY;
    option.dMeanInPlace = MeanGrey(image, place).value_or(kNotMeasured);
    option.rcInPlace = place;
  }
}

// Locates and measures every option of the page on image, then takes the page's blank level;
// the options end up sorted by their peak grey. 0 or -1.
int MeasureOptions(const cv::Mat &image, const SearchMargins &margins, PaperSlot &slot) {
  for (OptionBox &option : slot.vecOptions) {
    TemplateRect found;
    if (LocateOptionBox(image, option.rcBox, found, option, margins.nHorizontal,
                        margins.nVertical) < 0 ||
        MeasureOptionBox(image, found, option) < 0)
      return -1;
    option.dPaperGrey = LocalPaperGrey(image, found);
  }
  MeasureInPlace(image, slot.vecOptions);
  std::sort(slot.vecOptions.begin(), slot.vecOptions.end(),
            [](const OptionBox &a, const OptionBox &b) { return a.dPeakGrey < b.dPeakGrey; });
  ComputeBlankLevel(slot, image);
  for (OptionBox &option : slot.vecOptions) {
    option.dStrokeShare = StrokeShare(image, option.rcFound, option.dPaperGrey);
    option.shading = {};
    option.shading.dPencilShare = PencilShare(image, option.rcFound, option.dPaperGrey);
  }
  return 0;
}

// Some box's paper lies well below the page's.
bool Shaded(const PaperSlot &slot) {
  return std::any_of(slot.vecOptions.begin(), slot.vecOptions.end(), [&](const OptionBox &box) {
    return box.dPaperGrey != kNotMeasured && box.dPaperGrey < kShadedShare * slot.dBlankLevel;
  });
}

// The boxes' typical size: the middle of their larger sides.
int TypicalBoxSize(const std::vector<OptionBox> &boxes) {
  std::vector<int> sizes;
  for (const OptionBox &box : boxes)
    sizes.push_back(std::max(box.rcBox.Width(), box.rcBox.Height()));
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  return sizes[sizes.size() / 2];
}

// For each position, the value at `quantile` of its values (reordered in place).
std::map<int, double> QuantileOfEach(std::map<int, std::vector<double>> &byPosition,
                                     double quantile) {
  std::map<int, double> result;
  for (auto &[position, values] : byPosition) {
    const auto at =
        values.begin() + static_cast<std::ptrdiff_t>(quantile * static_cast<double>(values.size()));
    std::nth_element(values.begin(), at, values.end());
    result[position] = *at;
  }
  return result;
}

// How far below the template's the scan puts the commonest grey of an empty box, told apart by
// position (the letter printed in it): a blurred scan spreads small letters over their bubbles.
// Taken low among the page's boxes of each position (kEmptyPeakQuantile), for on a page answered
// throughout in pencil most of them are filled.
// Nothing where the scan moves the commonest grey by more than a little: there it is no longer
// paper or print but a blur of both, and dirt moves it as far as a pencil fill.
constexpr double kEmptyPeakQuantile = 0.25;
// The share of its commonest grey an empty box may lose on the scan for that grey to count.
constexpr double kLeastKeptPeak = 0.1;
void EstimateEmptyPeaks(std::vector<OptionBox> &boxes) {
  std::map<int, std::vector<double>> shifts;
  for (const OptionBox &box : boxes)
    if (box.dEmptyPeakGrey != kNotMeasured && box.dEmptyPaperGrey > 0 && box.dPaperGrey > 0)
      shifts[box.nPosition].push_back(box.dEmptyPeakGrey * box.dPaperGrey / box.dEmptyPaperGrey -
                                      box.dPeakGrey);
  std::map<int, double> shift = QuantileOfEach(shifts, kEmptyPeakQuantile);
  for (OptionBox &box : boxes) {
    box.dEmptyPeakOnPage = kNotMeasured;
    if (box.dEmptyPeakGrey == kNotMeasured || box.dEmptyPaperGrey <= 0 || box.dPaperGrey <= 0)
      continue;
    const double onThisPaper = box.dEmptyPeakGrey * box.dPaperGrey / box.dEmptyPaperGrey;
    // Where the scan moves it further, it no longer tells a pencil fill from dirt.
    if (shift[box.nPosition] <= kLeastKeptPeak * onThisPaper)
      box.dEmptyPeakOnPage = onThisPaper - std::max(0.0, shift[box.nPosition]);
  }
}

// Darker than kMarkShareOfEmpty of what it measures empty on the template.
bool FarDarkerThanEmpty(const OptionBox &box) {
  return box.dMeanGrey < kMarkShareOfEmpty * box.dEmptyGrey * box.dPaperGrey / box.dEmptyPaperGrey;
}

// What an empty box of each position measures on this page, its mean grey over its paper, as
// located and where its question puts it: taken high among the page's boxes of that position
// that are not far darker than empty (kPageEmptyQuantile), for pencil may fill most of them.
// Nothing where they lie well below the template's (kLeastPageEmptyShare): most boxes of the
// position are filled then, and none is left empty to compare with.
constexpr double kPageEmptyQuantile = 0.7;
constexpr double kLeastPageEmptyShare = 0.85;
void EstimateEmptyShares(std::vector<OptionBox> &boxes) {
  std::map<int, std::vector<double>> shares;
  std::map<int, std::vector<double>> sharesInPlace;
  for (const OptionBox &box : boxes)
    if (box.dEmptyGrey != kNotMeasured && box.dEmptyPaperGrey > 0 && box.dPaperGrey > 0 &&
        !FarDarkerThanEmpty(box)) {
      shares[box.nPosition].push_back(box.dMeanGrey / box.dPaperGrey);
      if (box.dMeanInPlace != kNotMeasured)
        sharesInPlace[box.nPosition].push_back(box.dMeanInPlace / box.dPaperGrey);
    }
  const std::map<int, double> share = QuantileOfEach(shares, kPageEmptyQuantile);
  const std::map<int, double> shareInPlace = QuantileOfEach(sharesInPlace, kPageEmptyQuantile);
  for (OptionBox &box : boxes) {
    box.dEmptyShareOnPage = kNotMeasured;
    box.dEmptyInPlaceOnPage = kNotMeasured;
    if (box.dEmptyGrey == kNotMeasured || box.dEmptyPaperGrey <= 0 || box.dPaperGrey <= 0)
      continue;
    const auto found = share.find(box.nPosition);
    const double onTemplate = box.dEmptyGrey / box.dEmptyPaperGrey;
    if (found != share.end() && found->second >= kLeastPageEmptyShare * onTemplate) {
      box.dEmptyShareOnPage = found->second;
      if (const auto inPlace = shareInPlace.find(box.nPosition); inPlace != shareInPlace.end())
        box.dEmptyInPlaceOnPage = inPlace->second;
    }
  }
}

// How many more of its pixels than on the template the page's boxes hold as dark as pencil,
// most of them empty: the scan's print, heavier or lighter than the template's (the median over
// every position, since one letter may be filled throughout).
double PencilOffset(const std::vector<OptionBox> &boxes) {
  std::vector<double> gains;
  for (const OptionBox &box : boxes)
    if (box.dEmptyPencilShare != kNotMeasured)
      gains.push_back(box.shading.dPencilShare - box.dEmptyPencilShare);
  if (gains.empty())
    return 0.0;
  const auto middle = gains.begin() + static_cast<std::ptrdiff_t>(gains.size() / 2);
  std::nth_element(gains.begin(), middle, gains.end());
  return *middle;
}

} // namespace

OptionBox *FindTwin(PaperSlot &slot, const OptionBox &option) {
  if (option.nGroup < 0 || option.nGroup >= static_cast<int>(slot.vecChoiceGroups.size()))
    return nullptr;
  std::vector<OptionBox> &boxes = slot.vecChoiceGroups[option.nGroup].vecBoxes;
  const auto twin = std::find_if(boxes.begin(), boxes.end(), [&](const OptionBox &box) {
    return box.nPosition == option.nPosition;
  });
  return twin == boxes.end() ? nullptr : &*twin;
}

int PreProcessObjections(const TemplatePage &page, PaperSlot &slot) {
  if (slot.vecOptions.empty())
    return 0;
  if (!slot.pMatchedImage || slot.pMatchedImage->empty())
    return -1;
  const SearchMargins margins = OptionSearchMargins(page, slot.vecOptions.front().rcBox);
  slot.bOptionsMeasured = false;
  if (MeasureOptions(*slot.pMatchedImage, margins, slot) < 0)
    return -1;
  // A shadow over part of the page: its boxes are measured again on the page in full light.
  cv::Mat lit;
  if (Shaded(slot)) {
    lit = InFullLight(*slot.pMatchedImage, slot.dBlankLevel, TypicalBoxSize(slot.vecOptions));
    if (MeasureOptions(lit, margins, slot) < 0)
      return -1;
  }
  EstimateEmptyPeaks(slot.vecOptions);
  EstimateEmptyShares(slot.vecOptions);
  const cv::Mat &measured = lit.empty() ? *slot.pMatchedImage : lit;
  const std::map<int, std::vector<const OptionBox *>> questions = BoxesByQuestion(slot.vecOptions);
  for (OptionBox &option : slot.vecOptions) {
    MeasureShading(measured, option);
    // Every box's: dirt is told by its neighbours' paper too, however dark they are.
    option.shading.dSideDarkening = PaperDarkeningAround(
        measured, questions.at(option.nGroup), option, option.rcInPlace, option.dPaperGrey);
    option.shading.dHalfDarkening = HalfDarkenings(measured, option.rcFound, option.dPaperGrey);
  }
  slot.matOptionsImage = measured;
  ComputeMarkLevel(slot);
  for (const OptionBox &option : slot.vecOptions)
    if (OptionBox *twin = FindTwin(slot, option))
      *twin = option;
  slot.dPaperDarkening = PagePaperDarkening(slot.vecOptions);
  slot.dPencilOffset = PencilOffset(slot.vecOptions);
  SortByMeanGrey(slot.vecOptions);
  FindGroupSplits(slot);
  slot.bOptionsMeasured = true;
  return 0;
}

void ComputeMarkLevel(PaperSlot &slot) {
  const std::size_t n = std::min(slot.vecChoiceGroups.size(), slot.vecOptions.size());
  slot.dMarkLevel = PeakLevel(slot.vecOptions, 0, n);
}

void ComputeBlankLevel(PaperSlot &slot) {
  ComputeBlankLevel(slot, slot.pMatchedImage ? *slot.pMatchedImage : cv::Mat());
}

void ComputeBlankLevel(PaperSlot &slot, const cv::Mat &image) {
  std::vector<double> papers;
  papers.reserve(slot.vecOptions.size());
  for (const OptionBox &option : slot.vecOptions)
    if (option.dPaperGrey != kNotMeasured)
      papers.push_back(option.dPaperGrey);
  if (papers.empty()) {
    slot.dBlankLevel = 0.0;
    return;
  }
  const auto middle = papers.begin() + static_cast<std::ptrdiff_t>(papers.size() / 2);
  std::nth_element(papers.begin(), middle, papers.end());
  slot.dBlankLevel = *middle;
  for (OptionBox &option : slot.vecOptions) {
    if (option.dPaperGrey == kNotMeasured)
      continue;
    if (option.dPaperGrey < kLeastPaperShare * slot.dBlankLevel) {
      const double light = image.empty() ? 0.0 : PaperLightAround(image, option.rcFound);
      option.dPaperGrey = light >= kDarkestShade * slot.dBlankLevel ||
                                  (light >= kDeepestShade * slot.dBlankLevel &&
                                   PaperLightAround(image, option.rcFound, kShadeReach) <
                                       kDarkestShade * slot.dBlankLevel)
                              ? light
                              : slot.dBlankLevel;
    }
  }
}

namespace {

// The middle of the widest jump between the darkenings of a question's boxes, when it is at least
// kLeastSplitGap wide.
double DarkeningSplit(const std::vector<OptionBox> &boxes) {
  std::vector<double> darkenings;
  for (const OptionBox &box : boxes) {
    const std::optional<double> darkening = DarkeningOnPaper(box);
    if (!darkening)
      return kNotMeasured;
    darkenings.push_back(*darkening);
  }
  std::sort(darkenings.begin(), darkenings.end(), std::greater<>());
  double widest = 0.0;
  double split = kNotMeasured;
  for (std::size_t j = 1; j < darkenings.size(); ++j)
    if (darkenings[j - 1] - darkenings[j] > widest) {
      widest = darkenings[j - 1] - darkenings[j];
      split = (darkenings[j - 1] + darkenings[j]) / 2;
    }
  return widest >= kLeastSplitGap ? split : kNotMeasured;
}

// On the marked side of the question's split by darkening, and below kDarkenedApartShare of its
// empty grey.
bool DarkenedApart(const OptionGroup &group, const OptionBox &box) {
  const std::optional<double> darkening = DarkeningOnPaper(box);
  return group.dDarkeningSplit != kNotMeasured && darkening && *darkening > group.dDarkeningSplit &&
         box.dMeanGrey < kDarkenedApartShare * (box.dMeanGrey + *darkening);
}

} // namespace

void FindGroupSplits(PaperSlot &slot) {
  for (OptionGroup &group : slot.vecChoiceGroups) {
    group.dDarkeningSplit = DarkeningSplit(group.vecBoxes);
    SortByMeanGrey(group.vecBoxes);
    double best = 0.0;
    for (std::size_t j = 1; j < group.vecBoxes.size(); ++j) {
      const double darker = group.vecBoxes[j - 1].dMeanGrey;
      const double paler = group.vecBoxes[j].dMeanGrey;
      const double gap = std::fabs(paler - darker);
      // A later, paler jump wins only when clearly larger.
      if (gap > best && (best == 0.0 || gap - best > 1.5)) {
        group.dMaxGap = gap;
        group.dSplitGrey = (paler + darker) / 2;
        best = gap;
      }
    }
  }
}

bool IsBlankPage(double markLevel, double blankLevel) {
  return markLevel >= 240 || (std::fabs(markLevel - blankLevel) <= 20 && markLevel >= 200);
}

// How much darker the box is than it measures empty, the page's paper left out; none when the
// box was not measured on its template.
std::optional<double> EmptyDarkening(const OptionBox &box, double paperDarkening) {
  if (box.dEmptyGrey == kNotMeasured)
    return std::nullopt;
  return box.dEmptyGrey - box.dMeanGrey - paperDarkening;
}

// Pencil or ink fills the box, and it is clearly darker than empty, both beyond the nearby
// boxes' darkening and beyond what its paper explains: the empty measure of a small bubble
// printed in thin strokes can be paler than the bubble scans.
bool FilledBubble(const OptionBox &box, double paperDarkening) {
  const std::optional<double> darkening = EmptyDarkening(box, paperDarkening);
  return darkening && *darkening >= FilledDarkening(box) && InkFilled(box) &&
         DarkerThanItsPaper(box);
}

// How far the ink the page adds runs out from a box the rules read as marked, when it is darkened
// as dirt darkens one: followed out from few boxes, only those the dirt rule judges.
void FollowAddedInk(const cv::Mat &page, OptionBox &box) {
  const double darkening = ShadingDarkening(box);
  box.shading.dAddedInkReach = darkening > kLeastSideDarkening && darkening < kMostStampDarkening
                                   ? AddedInkReach(page, box, kLeastDirtInkReach)
                                   : 0.0;
}

// The page's boxes that the rules leave empty and that are no darker than empty.
std::vector<const OptionBox *> EmptyBoxes(const PaperSlot &slot) {
  std::vector<const OptionBox *> empty;
  for (const OptionGroup &group : slot.vecChoiceGroups)
    for (const OptionBox &box : group.vecBoxes)
      if (const double darkening = ShadingDarkening(box);
          box.nMark != 2 && darkening != kNotMeasured && darkening <= kLeastSideDarkening)
        empty.push_back(&box);
  return empty;
}

// Pencil strokes on its paper or darker than dirt or residue makes it: its mean on its paper,
// or its commonest grey against the page's empty boxes of its position, yet not as light as
// dirt leaves the page's empty boxes of its position. A box not measured on the template is not
// told apart.
bool UnlikeDirt(const OptionBox &box) {
  if (box.dEmptyGrey == kNotMeasured || box.dEmptyPeakGrey == kNotMeasured ||
      box.dEmptyStrokeShare == kNotMeasured || box.dEmptyPaperGrey <= 0 || box.dPaperGrey <= 0)
    return true;
  const double onThisPaper = box.dPaperGrey / box.dEmptyPaperGrey;
  const double strokeGain = box.dStrokeShare - box.dEmptyStrokeShare;
  if (box.dEmptyPeakGrey >= kLeastPaperPeakShare * box.dEmptyPaperGrey &&
      box.dPeakGrey >= kPaperPeakShare * box.dEmptyPeakGrey * onThisPaper &&
      strokeGain >= kStrokeTraceShare)
    return true;
  if (box.dEmptyShareOnPage != kNotMeasured) {
    const double share = box.dMeanGrey / (box.dEmptyShareOnPage * box.dPaperGrey);
    // Only where the scan prints the position's boxes darker than the template does is there
    // room between the template's empty box and pencil for dirt to pass as a mark.
    if (box.dEmptyShareOnPage <= kDarkerPrintShare * box.dEmptyGrey / box.dEmptyPaperGrey &&
        share >= kDirtShareOfPageEmpty)
      return false;
    if (share >= kClearlyDarkShare && box.dMeanInPlace != kNotMeasured &&
        box.dEmptyInPlaceOnPage != kNotMeasured &&
        box.dMeanInPlace >= kDirtShareInPlace * box.dEmptyInPlaceOnPage * box.dPaperGrey)
      return false;
  }
  return FarDarkerThanEmpty(box) ||
         (box.dEmptyPeakOnPage != kNotMeasured &&
          box.dPeakGrey < kMarkShareOfEmpty * box.dEmptyPeakOnPage) ||
         strokeGain >= kStrokeAreaShare;
}

// Every box filled, one of them clearly: the others may be filled more lightly, for in a
// question filled throughout nothing is left to compare them with.
bool FilledThroughout(const OptionGroup &group, double paperDarkening) {
  const auto &boxes = group.vecBoxes;
  return !boxes.empty() && std::all_of(boxes.begin(), boxes.end(), [](const OptionBox &box) {
    return InkFilled(box) && DarkerThanItsPaper(box, kLighterFillShare) && UnlikeDirt(box);
  }) && std::any_of(boxes.begin(), boxes.end(), [&](const OptionBox &box) {
    return FilledBubble(box, paperDarkening);
  });
}

// Of the boxes darker than the split, those that are still empty bubbles are not marks.
bool DarkerThanEmpty(const OptionBox &box, double paperDarkening) {
  const std::optional<double> darkening = EmptyDarkening(box, paperDarkening);
  return !darkening || *darkening >= kEmptyDarkening;
}

bool HasClearMark(const PaperSlot &slot) {
  for (const OptionGroup &group : slot.vecChoiceGroups)
    for (const OptionBox &box : group.vecBoxes)
      if (box.dMeanGrey < box.dReference - kReferenceDarkening ||
          FilledBubble(box, slot.dPaperDarkening))
        return true;
  return false;
}

void ProcessNormalPaper(const TemplatePage &, PaperSlot &slot) {
  bool anyMark = false;
  std::vector<double> nearby(slot.vecChoiceGroups.size());
  for (std::size_t g = 0; g < nearby.size(); ++g)
    nearby[g] = NearbyPaperDarkening(slot, g);
  for (std::size_t g = 0; g < slot.vecChoiceGroups.size(); ++g) {
    OptionGroup &group = slot.vecChoiceGroups[g];
    const bool throughout = FilledThroughout(group, slot.dPaperDarkening);
    for (OptionBox &box : group.vecBoxes) {
      box.nMark = 0;
      const bool split =
          group.dMaxGap < kLeastSplitGap
              ? box.dMeanGrey < box.dReference - kReferenceDarkening || DarkenedApart(group, box)
              : box.dMeanGrey < group.dSplitGrey;
      const bool filled =
          throughout ||
          (((split && DarkerThanEmpty(box, nearby[g])) || FilledBubble(box, nearby[g])) &&
           UnlikeDirt(box));
      if (filled) {
        box.nMark = 2;
        anyMark = true;
      }
    }
  }
  // The page's print halo is measured once, and only where a box's added ink runs far enough for
  // the dirt rule to weigh it.
  std::optional<double> pageHalo;
  const auto followAddedInk = [&](OptionBox &box) {
    FollowAddedInk(slot.matOptionsImage, box);
    if (box.shading.dAddedInkReach < kLeastDirtInkReach)
      return;
    if (!pageHalo)
      pageHalo = PagePrintHalo(slot.matOptionsImage, EmptyBoxes(slot));
    box.shading.dPrintHalo = *pageHalo;
  };
  // A box beside a mark: its ink counts only where the page shows its print there as its
  // template; off it, the print itself reads as ink added.
  const auto followNeighbour = [&](OptionBox &box) {
    followAddedInk(box);
    if (box.shading.dAddedInkReach < kLeastDirtInkReach)
      return;
    const std::optional<double> halo = BoxPrintHalo(slot.matOptionsImage, box);
    if (!halo || *halo >= kMostPrintHalo)
      box.shading.dAddedInkReach = 0.0;
  };
  // What the rules above read as marks may be dirt that runs on around the box. Beside a mark as
  // light as a stamp's letter, the boxes of its question too: a stamp's ring may cross the box
  // beside it, and its word this one.
  for (OptionGroup &group : slot.vecChoiceGroups) {
    const bool stampLight =
        std::any_of(group.vecBoxes.begin(), group.vecBoxes.end(), [](const OptionBox &box) {
          const double darkening = ShadingDarkening(box);
          return box.nMark == 2 && darkening != kNotMeasured && darkening < kMostStampDarkening;
        });
    for (OptionBox &box : group.vecBoxes) {
      if (box.nMark == 2)
        followAddedInk(box);
      else if (stampLight)
        followNeighbour(box);
    }
    UnmarkDirt(group.vecBoxes);
  }
  // An answer rubbed out beside the one kept, and light shadings, are weighed against the marks
  // the rules above found on the page.
  const double markDarkening = MarkDarkening(slot.vecChoiceGroups);
  UnmarkResidueBesideMarks(slot.vecChoiceGroups, markDarkening);
  UnmarkOverflow(slot.vecChoiceGroups, markDarkening);
  for (OptionGroup &group : slot.vecChoiceGroups) {
    OptionBox *shaded = LightlyShaded(group.vecBoxes, slot.dPencilOffset, markDarkening);
    if (shaded)
      followAddedInk(*shaded);
    if (shaded && !Dirt(group.vecBoxes, *shaded)) {
      shaded->nMark = 2;
      anyMark = true;
    }
    std::sort(group.vecBoxes.begin(), group.vecBoxes.end(),
              [](const OptionBox &a, const OptionBox &b) { return a.nPosition < b.nPosition; });
  }
  // Weighed on every mark found, light shadings too: a page answered throughout in very light
  // pencil holds few marks the rules above find.
  UnmarkDirtOnBlankPage(slot.vecChoiceGroups);
  UnmarkLoneDirt(slot.vecChoiceGroups);
  UnmarkLoneDirtOnPencilPage(slot.vecChoiceGroups);
  UnmarkStrayLightDirt(slot.vecChoiceGroups);
  // Held for the judgement above only: the page is the registration's to reuse.
  slot.matOptionsImage.release();
  if (!anyMark)
    return;
  for (const OptionGroup &group : slot.vecChoiceGroups)
    for (const OptionBox &box : group.vecBoxes) {
      if (box.nMark != 2)
        continue;
      if (slot.pOutputImage)
        DrawBox(kGreen, 1, *slot.pOutputImage, box.rcFound);
      if (slot.pColorOutput)
        DrawBox(kGreen, 1, *slot.pColorOutput, box.rcFound);
    }
}

void ProcessBlankPaper(const TemplatePage &, PaperSlot &slot) {
  slot.matOptionsImage.release();
  ClearMarks(slot);
}

int JudgeObjections(const TemplatePage &page, PaperSlot &slot) {
  int prepared = 0;
  try {
    prepared = PreProcessObjections(page, slot);
  } catch (const cv::Exception &error) {
    GetLogger()->error("option pre-pass of page {}: {}", slot.nPage, error.what());
    NotifyMessage("PreProcessObjections", error.what());
  }
  if (prepared < 0) {
    // Whatever the question boxes still hold is not this sheet's judgement.
    GetLogger()->error("option pre-pass of page {}: a box could not be located or measured; "
                       "no option of the page is read as marked",
                       slot.nPage);
    ClearMarks(slot);
    return -1;
  }
  if (!HasOptions(slot))
    return 0;
  // The page's mark level averages as many of its darkest options as it has questions: a page
  // answered only here and there looks blank by it, though its marks are plain to see.
  if (IsBlankPage(slot.dMarkLevel, slot.dBlankLevel) && !HasClearMark(slot)) {
    ProcessBlankPaper(page, slot);
    return 0;
  }
  try {
    ProcessNormalPaper(page, slot);
  } catch (const cv::Exception &error) {
    NotifyMessage("ProcessNormalPaper", error.what());
  }
  return 0;
}

int JudgeObjects(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                 Json::Value &result) {
  bool failed = false;
  for (std::size_t i = 0; i < pages.size() && i < papers.size(); ++i) {
    const TemplatePage &page = pages[i];
    PaperSlot &slot = papers[i];
    std::string numberText;
    JudgeNumberCode(page, slot, numberText);
    if (i == 0 && result.isArray() && result.size() > 0 && result[0].isObject()) {
      Json::Value &barcode = result[0]["barcode"]; // adds a null member when absent
      if (!barcode.isNull() && !numberText.empty())
        barcode["value"] = numberText;
    }
    if (!HasOptions(slot))
      continue;
    // Blank answers would pass for the sheet's judgement: the page is an error instead.
    if (JudgeObjections(page, slot) < 0) {
      Refuse("page " + std::to_string(i + 1) +
             ": the option boxes could not be located or measured");
      failed = true;
    }
    if (!result.isArray() || result.size() <= i ||
        !result[static_cast<Json::ArrayIndex>(i)].isObject())
      continue;
    Json::Value &choices = result[static_cast<Json::ArrayIndex>(i)]["choice"];
    for (std::size_t k = 0; k < slot.vecChoiceGroups.size(); ++k) {
      Json::Value &values = choices[static_cast<Json::ArrayIndex>(k)]["value"];
      for (const OptionBox &box : slot.vecChoiceGroups[k].vecBoxes)
        values.append(box.nMark);
    }
  }
  return failed ? -1 : 0;
}

} // namespace quillon
