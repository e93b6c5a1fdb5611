// Dirt the option rules read as a mark, told by the paper around it.
#include <quillon/option_dirt.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include <opencv2/core.hpp>

#include <quillon/added_ink.h>
#include <quillon/light_shading.h>
#include <quillon/option_judgement.h>

namespace quillon {
namespace {

// The most dirt darkens a box: see kMostDirtDarkening.
double MostDirtDarkening(bool small) {
  return small ? kMostSmallDirtDarkening : kMostDirtDarkening;
}

TemplateRect Moved(const TemplateRect &rect, int dx, int dy) {
  return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// The middle half of the paper between two boxes side by side (first left of second) or one
// above the other.
cv::Rect Between(const TemplateRect &first, const TemplateRect &second, bool rowWise) {
  if (rowWise) {
    const int gap = std::max(1, second.left - first.right - 1);
    return {first.right + 1 + gap / 4, std::max(first.top, second.top), std::max(1, gap / 2),
            std::max(1, std::min(first.Height(), second.Height()))};
  }
  const int gap = std::max(1, second.top - first.bottom - 1);
  return {std::max(first.left, second.left), first.bottom + 1 + gap / 4,
          std::max(1, std::min(first.Width(), second.Width())), std::max(1, gap / 2)};
}

// How much darker than paperGrey each area is on average (1 - its mean grey over paperGrey); 0 for
// an area outside the image.
std::array<double, 4> MeanDarkenings(const cv::Mat &image, const std::array<cv::Rect, 4> &areas,
                                     double paperGrey) {
  std::array<double, 4> darkenings{};
  for (std::size_t k = 0; k < areas.size(); ++k) {
    const cv::Rect area = areas[k] & cv::Rect(0, 0, image.cols, image.rows);
    if (area.area() > 0)
      darkenings[k] = 1.0 - cv::mean(image(area))[0] / paperGrey;
  }
  return darkenings;
}

// Sides are left, right, top, bottom; the question runs along its rows where nDirection is 0.
std::size_t TowardsNext(const OptionBox &box) { return box.nDirection == 0 ? 1 : 3; }
std::size_t TowardsPrevious(const OptionBox &box) { return box.nDirection == 0 ? 0 : 2; }

// The paper on side k is darkened like the box.
bool DarkenedSide(const OptionBox &box, std::size_t k, double darkening,
                  double share = kDirtSideShare) {
  return SideDarkening(box, k) >= std::max(kLeastSideDarkening, share * darkening);
}

// Its darkening, where it was measured; none else.
std::optional<double> Darkening(const OptionBox &box) {
  const double darkening = ShadingDarkening(box);
  return darkening == kNotMeasured ? std::nullopt : std::optional<double>(darkening);
}

// Along the row on both sides, or on three sides of a box wide enough for paper to show between
// the bubble and its neighbours: the scanner's blur spreads a small bubble's own grey above and
// below it.
bool RunsOntoPaper(const OptionBox &box, double darkening) {
  const bool small = SmallBubble(box);
  const double share = small ? kDirtSmallSideShare : kDirtSideShare;
  if (DarkenedSide(box, TowardsPrevious(box), darkening, share) &&
      DarkenedSide(box, TowardsNext(box), darkening, share))
    return true;
  if (small)
    return false;
  int around = 0;
  for (std::size_t k = 0; k < box.shading.dSideDarkening.size(); ++k)
    around += DarkenedSide(box, k, darkening, kDirtAroundShare);
  return around >= 3;
}

// Its commonest grey over the empty box's, on this page's paper; none where it was not measured
// on the template.
std::optional<double> PeakShare(const OptionBox &box) {
  if (box.dEmptyPeakGrey == kNotMeasured || box.dEmptyPaperGrey <= 0 || box.dPaperGrey <= 0)
    return std::nullopt;
  return box.dPeakGrey / (box.dEmptyPeakGrey * box.dPaperGrey / box.dEmptyPaperGrey);
}

bool NoStrokeOnPaper(const OptionBox &box, double darkening) {
  const std::optional<double> peakShare = PeakShare(box);
  if (!peakShare || box.dEmptyStrokeShare == kNotMeasured || box.dEmptyPencilShare == kNotMeasured)
    return false;
  const double strokeGain = box.dStrokeShare - box.dEmptyStrokeShare;
  const double pencilGain = box.shading.dPencilShare - box.dEmptyPencilShare;
  if (strokeGain >= kLeastStrokeGain || pencilGain >= kMostDirtPencilGain)
    return false;
  if (*peakShare >= kPaperPeakShare && (pencilGain < kLeastPencilGainOnPaper ||
                                        darkening >= kDirtDarkeningPerPencilGain * pencilGain))
    return true;
  return *peakShare >= kResiduePeakShare && strokeGain < kNoStrokeGain;
}

// Over a small bubble: see kLeastGreyedPeakShare.
bool GreyedEvenly(const OptionBox &box) {
  const std::optional<double> peakShare = PeakShare(box);
  return peakShare && *peakShare >= kLeastGreyedPeakShare && *peakShare < kMostGreyedPeakShare;
}

// The neighbour of the box at position + step in its question, when it is there.
const OptionBox *Neighbour(const std::vector<OptionBox> &boxes, const OptionBox &box, int step) {
  const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const OptionBox &other) {
    return other.nPosition == box.nPosition + step;
  });
  return found == boxes.end() ? nullptr : &*found;
}

// It and the neighbour, marked or not, are darkened together with the paper between them.
bool DarkenedWith(const OptionBox &box, double darkening, const OptionBox *neighbour,
                  std::size_t side, std::size_t neighbourSide) {
  if (!neighbour)
    return false;
  const std::optional<double> other = Darkening(*neighbour);
  return other && *other >= kDirtNeighbourShare * darkening && DarkenedSide(box, side, darkening) &&
         DarkenedSide(*neighbour, neighbourSide, *other);
}

// The most a stamp darkens the box, on a page whose print halo is printHalo: see
// kLeastDirtInkReach.
double MostStampDarkening(const OptionBox &box, double printHalo, bool small) {
  const std::optional<double> peakShare = PeakShare(box);
  const bool greyInk = peakShare && *peakShare >= kLeastStampPeakShare;
  const bool stampedThrough = greyInk && *peakShare < kMostStampPeakShare &&
                              box.shading.dAddedInkReach >= kStampReachShare * kAroundReach;
  return small || (greyInk && (printHalo < kMostPrintHalo || stampedThrough)) ? kMostStampDarkening
                                                                              : kMostDirtDarkening;
}

// A stamp's rings or word cross it.
bool StampedOver(const OptionBox &box, double darkening, bool small) {
  return box.shading.dAddedInkReach >= kLeastDirtInkReach &&
         darkening < MostStampDarkening(box, box.shading.dPrintHalo, small);
}

// A neighbour of its question that is StampedOver: a letter of a stamp's word lies in the box
// beside it, joined to none of the stamp's ink around it. None else.
const OptionBox *StampedNeighbour(const std::vector<OptionBox> &boxes, const OptionBox &box) {
  for (const int step : {-1, 1})
    if (const OptionBox *neighbour = Neighbour(boxes, box, step))
      if (const std::optional<double> other = Darkening(*neighbour);
          other && StampedOver(*neighbour, *other, SmallBubble(*neighbour)))
        return neighbour;
  return nullptr;
}

// Darkened no more than dirt darkens a box; not where that was not measured.
bool DirtLight(const OptionBox &box) {
  const std::optional<double> darkening = Darkening(box);
  return darkening && *darkening < MostDirtDarkening(SmallBubble(box));
}

// How many more of its pixels than empty are as dark as pencil; none where that was not measured
// on the template.
std::optional<double> PencilGain(const OptionBox &box) {
  if (box.dEmptyPencilShare == kNotMeasured)
    return std::nullopt;
  return box.shading.dPencilShare - box.dEmptyPencilShare;
}

// Pencil's grain or strokes fill it, or it was not measured on the template.
bool WrittenInPencil(const OptionBox &box) {
  const std::optional<double> pencilGain = PencilGain(box);
  if (!pencilGain || box.dEmptyStrokeShare == kNotMeasured)
    return true;
  if (SmallBubble(box))
    return *pencilGain >= kLeastSmallBlankPencilGain;
  return *pencilGain >= kLeastBlankPencilGain ||
         box.dStrokeShare - box.dEmptyStrokeShare >= kLeastStrokeGain;
}

// How many sides of the box its grey runs on onto, at its level: see kRunOnSideShare.
int RunOnSides(const OptionBox &box, double darkening) {
  int sides = 0;
  for (std::size_t k = 0; k < box.shading.dSideDarkening.size(); ++k)
    sides += DarkenedSide(box, k, darkening, kRunOnSideShare) &&
             SideDarkening(box, k) <= kMostRunOnSideShare * darkening;
  return sides;
}

// Dirt as an absent candidate's sheet holds it: see kMostBlankRunOnDarkening.
bool BlankPageDirt(const OptionBox &box) {
  if (DirtLight(box) && !WrittenInPencil(box))
    return true;
  const std::optional<double> darkening = Darkening(box);
  const std::optional<double> pencilGain = PencilGain(box);
  return darkening && pencilGain && !SmallBubble(box) && *darkening < kMostBlankRunOnDarkening &&
         *pencilGain < kLeastBlankPencilGain &&
         RunOnSides(box, *darkening) >= kLeastBlankRunOnSides;
}

// How much darker than empty the box's half k is.
double HalfGain(const OptionBox &box, std::size_t k) {
  return box.shading.dHalfDarkening[k] - box.dEmptyHalfDarkening[k];
}

// Another's fill run over onto it: see kLeastOverflowSideDarkening.
bool OverflowOnto(const OptionBox &box, double darkening, double markDarkening) {
  if (!SmallBubble(box) || box.dEmptyPaperGrey == kNotMeasured ||
      darkening >= kMostOverflowShareOfMarks * markDarkening)
    return false;
  std::size_t towards = 0;
  for (std::size_t k = 1; k < box.shading.dSideDarkening.size(); ++k)
    if (SideDarkening(box, k) > SideDarkening(box, towards))
      towards = k;
  // Sides and halves pair left with right and top with bottom.
  const std::size_t away = towards ^ 1U;
  const double near = HalfGain(box, towards);
  return SideDarkening(box, towards) >= kLeastOverflowSideDarkening && near > 0 &&
         HalfGain(box, away) < kMostOverflowFarShare * near;
}

// The boxes of the page marked and darkened no more than dirt darkens one. With spareWritten,
// boxes written in pencil are left out.
std::vector<OptionBox *> LightMarks(std::vector<OptionGroup> &groups, bool spareWritten) {
  std::vector<OptionBox *> light;
  for (OptionGroup &group : groups)
    for (OptionBox &box : group.vecBoxes)
      if (box.nMark == 2 && DirtLight(box) && !(spareWritten && WrittenInPencil(box)))
        light.push_back(&box);
  return light;
}

// The only one of LightMarks, when there is one; none else.
OptionBox *LoneLightMark(std::vector<OptionGroup> &groups, bool spareWritten) {
  const std::vector<OptionBox *> light = LightMarks(groups, spareWritten);
  return light.size() == 1 ? light.front() : nullptr;
}

// The middle of how many more of their pixels than empty the page's marks hold as dark as pencil;
// none where fewer than kLeastPencilPageMarks marks were measured.
std::optional<double> MarkPencilGain(const std::vector<OptionGroup> &groups) {
  std::vector<double> gains;
  for (const OptionGroup &group : groups)
    for (const OptionBox &box : group.vecBoxes)
      if (const std::optional<double> gain = PencilGain(box); box.nMark == 2 && gain)
        gains.push_back(*gain);
  if (gains.size() < kLeastPencilPageMarks)
    return std::nullopt;
  const auto middle = gains.begin() + static_cast<std::ptrdiff_t>(gains.size() / 2);
  std::nth_element(gains.begin(), middle, gains.end());
  return *middle;
}

} // namespace

std::array<double, 4> PaperDarkeningAround(const cv::Mat &image,
                                           const std::vector<const OptionBox *> &question,
                                           const OptionBox &box, const TemplateRect &place,
                                           double paperGrey) {
  const int w = place.Width();
  const int h = place.Height();
  if (w <= 0 || h <= 0 || image.type() != CV_8UC1 || paperGrey <= 0)
    return {};
  std::array<cv::Rect, 4> sides = PaperSides(place);
  const int dx = place.left - box.rcBox.left;
  const int dy = place.top - box.rcBox.top;
  const bool rowWise = box.nDirection == 0;
  for (const OptionBox *other : question) {
    if (other == &box)
      continue;
    const TemplateRect there = Moved(other->rcBox, dx, dy);
    if (other->nPosition == box.nPosition - 1)
      sides[TowardsPrevious(box)] = Between(there, place, rowWise);
    else if (other->nPosition == box.nPosition + 1)
      sides[TowardsNext(box)] = Between(place, there, rowWise);
  }
  return MeanDarkenings(image, sides, paperGrey);
}

std::array<double, 4> HalfDarkenings(const cv::Mat &image, const TemplateRect &box,
                                     double paperGrey) {
  const int w = box.Width();
  const int h = box.Height();
  if (w < 2 || h < 2 || image.type() != CV_8UC1 || paperGrey <= 0)
    return {};
  return MeanDarkenings(
      image,
      {cv::Rect(box.left, box.top, w / 2, h), cv::Rect(box.left + w - w / 2, box.top, w / 2, h),
       cv::Rect(box.left, box.top, w, h / 2), cv::Rect(box.left, box.top + h - h / 2, w, h / 2)},
      paperGrey);
}

bool Dirt(const std::vector<OptionBox> &boxes, const OptionBox &box) {
  const std::optional<double> darkening = Darkening(box);
  if (!darkening)
    return false;
  const bool small = SmallBubble(box);
  if (StampedOver(box, *darkening, small))
    return true;
  // On the page of a stamped neighbour, whose print halo is measured.
  if (const OptionBox *stamped = StampedNeighbour(boxes, box);
      stamped && *darkening < MostStampDarkening(box, stamped->shading.dPrintHalo, small))
    return true;
  return *darkening < MostDirtDarkening(small) &&
         (RunsOntoPaper(box, *darkening) || NoStrokeOnPaper(box, *darkening) ||
          (small && (*darkening < kLeastSmallMarkDarkening || GreyedEvenly(box))) ||
          DarkenedWith(box, *darkening, Neighbour(boxes, box, -1), TowardsPrevious(box),
                       TowardsNext(box)) ||
          DarkenedWith(box, *darkening, Neighbour(boxes, box, 1), TowardsNext(box),
                       TowardsPrevious(box)));
}

void UnmarkDirt(std::vector<OptionBox> &boxes) {
  // Judged on the marks as the other rules left them, so that the order of the boxes is no matter.
  std::vector<OptionBox *> dirt;
  for (OptionBox &box : boxes)
    if (box.nMark == 2 && Dirt(boxes, box))
      dirt.push_back(&box);
  for (OptionBox *box : dirt)
    box->nMark = 0;
}

void UnmarkDirtOnBlankPage(std::vector<OptionGroup> &groups) {
  std::vector<OptionBox *> marked;
  for (OptionGroup &group : groups)
    for (OptionBox &box : group.vecBoxes)
      if (box.nMark == 2) {
        if (!BlankPageDirt(box))
          return;
        marked.push_back(&box);
      }
  const auto few = std::max(kLeastBlankPageMarks,
                            static_cast<std::size_t>(kMostBlankPageMarkShare * groups.size()));
  if (marked.size() > few)
    return;
  for (OptionBox *box : marked)
    box->nMark = 0;
}

void UnmarkResidueBesideMarks(std::vector<OptionGroup> &groups, double markDarkening) {
  if (markDarkening == kNotMeasured || markDarkening <= 0)
    return;
  for (OptionGroup &group : groups) {
    std::optional<double> darkest;
    for (const OptionBox &box : group.vecBoxes)
      if (const std::optional<double> darkening = Darkening(box); box.nMark == 2 && darkening)
        darkest = std::max(darkest.value_or(*darkening), *darkening);
    if (!darkest)
      continue;
    for (OptionBox &box : group.vecBoxes)
      if (const std::optional<double> darkening = Darkening(box);
          box.nMark == 2 && darkening && *darkening < MostDirtDarkening(SmallBubble(box)) &&
          *darkening < *darkest && *darkening < kMostResidueShareOfMarks * markDarkening &&
          (SmallBubble(box) || box.shading.dGrain - box.shading.dPaperGrain < kLeastGrainGain))
        box.nMark = 0;
  }
}

void UnmarkOverflow(std::vector<OptionGroup> &groups, double markDarkening) {
  if (markDarkening == kNotMeasured || markDarkening <= 0)
    return;
  for (OptionGroup &group : groups)
    for (OptionBox &box : group.vecBoxes)
      if (const std::optional<double> darkening = Darkening(box);
          box.nMark == 2 && darkening && OverflowOnto(box, *darkening, markDarkening))
        box.nMark = 0;
}

void UnmarkLoneDirt(std::vector<OptionGroup> &groups) {
  OptionBox *lone = LoneLightMark(groups, false);
  if (!lone || WrittenInPencil(*lone))
    return;
  const double marks = MarkDarkening(groups);
  if (marks != kNotMeasured && *Darkening(*lone) < kLeastLoneShareOfMarks * marks)
    lone->nMark = 0;
}

void UnmarkLoneDirtOnPencilPage(std::vector<OptionGroup> &groups) {
  OptionBox *lone = LoneLightMark(groups, true);
  if (!lone)
    return;
  const double marks = MarkDarkening(groups);
  const std::optional<double> pencilGain = MarkPencilGain(groups);
  if (marks != kNotMeasured && marks < kMostPencilPageDarkening && pencilGain &&
      *pencilGain >= kLeastPencilPageGain)
    lone->nMark = 0;
}

void UnmarkStrayLightDirt(std::vector<OptionGroup> &groups) {
  const double marks = MarkDarkening(groups);
  if (marks == kNotMeasured)
    return;
  const std::vector<OptionBox *> light = LightMarks(groups, false);
  if (light.size() > kMostStrayLightMarks)
    return;
  // Judged on the marks as they stand, so that one cleared does not change the other's page.
  std::vector<OptionBox *> dirt;
  for (OptionBox *box : light) {
    const double darkening = *Darkening(*box);
    const double share = SmallBubble(*box)
                             ? kLeastLoneShareOfMarks * kMostSmallDirtDarkening / kMostDirtDarkening
                             : kLeastLoneShareOfMarks;
    if (darkening < share * marks && RunOnSides(*box, darkening) >= kLeastRunOnSides)
      dirt.push_back(box);
  }
  for (OptionBox *box : dirt)
    box->nMark = 0;
}

} // namespace quillon
