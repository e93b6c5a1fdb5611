// One sheet from choice of content to scans and truth.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "artifacts.h"
#include "attach_outcome.h"
#include "marks.h"
#include "random.h"
#include "scan_simulation.h"
#include "sheet_content.h"
#include "sheetgen/sheet.h"
#include "soiling.h"

namespace sheetgen {
namespace {

// Correction fluid is drawn no darker than this (paper is 255).
constexpr int kLeastFluidGrey = 246;

// The fault planned for a sheet. Front and back name the page, not the scan's place in the output:
// with swapped sides, FoldFront shows in the second scan.
enum class Fault { None, FoldFront, FoldBack, AnchorsFront, AnchorsBack, AnchorsBoth, Blank };

// Fault profiles go through every case in turn, so a handful of sheets covers them all.
Fault FaultFor(int index) {
  constexpr Fault order[] = {Fault::FoldFront,   Fault::AnchorsFront, Fault::Blank,
                             Fault::AnchorsBack, Fault::FoldBack,     Fault::AnchorsBoth,
                             Fault::None};
  // Index 0 and index 7 both give FoldFront, and index 6 gives a sheet without a fault. The
  // divisor must equal the length of the list, and the index must not be negative.
  return order[index % 7];
}

// The name drops the side; the truth still shows it through each scan's foldedCorner and
// missingAnchors.
const char *FaultName(Fault fault) {
  switch (fault) {
  case Fault::FoldFront:
  case Fault::FoldBack:
    return "folded-corner";
  case Fault::AnchorsFront:
  case Fault::AnchorsBack:
  case Fault::AnchorsBoth:
    return "missing-anchors";
  case Fault::Blank:
    return "blank-sheet";
  case Fault::None:
    break;
  }
  return "none";
}

// Turns a profile's name into its stream number, so a profile's sheets depend on its name and not
// on its place among the profiles. Renaming a profile changes all its sheets.
std::uint64_t ProfileStream(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
  for (char c : name)
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return hash;
}

// Hides some anchors of a page; returns their indices, ascending.
std::vector<int> HideAnchors(cv::Mat &page, const PageGeometry &geometry, int dpi, Random &random) {
  std::vector<int> order(geometry.anchors.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  // Shuffles the indices from the back, so that the first `count` of them are a random choice
  // without repeats.
  for (int i = static_cast<int>(order.size()) - 1; i > 0; --i)
    std::swap(order[i], order[random.Integer(0, i)]);
  // At least one anchor is hidden, so an anchor fault always shows; the page must have at least
  // one.
  const int count = random.Integer(1, static_cast<int>(order.size()));
  std::vector<int> hidden(order.begin(), order.begin() + count);
  std::sort(hidden.begin(), hidden.end());
  for (int i : hidden) {
    if (random.Chance(0.5))
      EraseAnchor(page, geometry.anchors[i], dpi, random);
    else
      CoverAnchor(page, geometry.anchors[i], dpi, random);
  }
  return hidden;
}

// The list of others holds two or three entries, so the last draw always has something to pick: a
// 300 dpi template leaves 150 and 200.
int ChooseDpi(const Profile &profile, int templateDpi, Random &random) {
  if (!random.Chance(profile.otherDpi))
    return templateDpi;
  std::vector<int> others;
  for (int dpi : {150, 200, 300})
    if (dpi != templateDpi)
      others.push_back(dpi);
  return others[random.Integer(0, static_cast<int>(others.size()) - 1)];
}

// The half turn is tried only when no quarter turn was drawn, so its chance applies to the
// remaining sheets.
int ChooseTurn(const Profile &profile, Random &random) {
  if (random.Chance(profile.quarterTurn))
    return random.Chance(0.5) ? 90 : -90;
  return random.Chance(profile.halfTurn) ? 180 : 0;
}

// Where correction fluid lies on a printed page: the whitest greys short of the paper's, near each
// whited-out bubble (marks over it are darker). The page shows it as white as its paper until
// the scan, which makes it whiter.
cv::Mat TakeFluid(cv::Mat &page, const std::vector<TemplateRect> &whitedOut) {
  // An empty mask stands for no fluid; both MakeSheet and ApplyFluid test for it.
  if (whitedOut.empty())
    return {};
  cv::Mat fluid(page.size(), CV_8UC1, cv::Scalar(0));
  for (const TemplateRect &box : whitedOut) {
    // Searches one longer side beyond the box in each direction: a box 20 wide and 12 high gives
    // an area of 60 by 52, cut to the page so that the row access stays inside.
    const int grow = std::max(box.Width(), box.Height());
    const cv::Rect area =
        cv::Rect(box.left - grow, box.top - grow, box.Width() + 2 * grow, box.Height() + 2 * grow) &
        cv::Rect(0, 0, page.cols, page.rows);
    for (int y = area.y; y < area.y + area.height; ++y) {
      auto *pixels = page.ptr<cv::Vec3b>(y);
      uchar *mask = fluid.ptr<uchar>(y);
      for (int x = area.x; x < area.x + area.width; ++x) {
        const cv::Vec3b &pixel = pixels[x];
        // Only neutral greys from 246 to 254 count: 250, 250, 250 is taken, while 255 is paper and
        // unequal channels are ink or colour. Taken pixels turn white, so an overlapping second
        // area skips them and their mask stays set.
        if (pixel[0] >= kLeastFluidGrey && pixel[0] < 255 && pixel[0] == pixel[1] &&
            pixel[1] == pixel[2]) {
          mask[x] = 255;
          pixels[x] = cv::Vec3b(255, 255, 255);
        }
      }
    }
  }
  return fluid;
}

// Index 0 becomes "0001". Numbers above 9999 simply grow longer, and the buffer has room for any
// int.
std::string SheetId(int index) {
  char id[16];
  std::snprintf(id, sizeof id, "%04d", index + 1);
  return id;
}

} // namespace

// Draws content, dirt, faults and scanner settings in a fixed order, then plans and renders each
// side while filling in the truth. The order of draws from `random` decides the sheet: a new draw
// in the middle changes everything after it, so optional effects take streams of their own.
GeneratedSheet MakeSheet(const SheetTemplate &sheet, const std::array<cv::Mat, 2> &blankPages,
                         const Profile &profile, std::uint64_t corpusSeed, int index) {
  // The seed depends only on corpus seed, profile name and index, so a single sheet can be made
  // again without the ones before it.
  const std::uint64_t seed = MixSeed(MixSeed(corpusSeed, ProfileStream(profile.name)), index);
  Random random(seed);
  const Fault fault = profile.faults ? FaultFor(index) : Fault::None;
  const bool blank = fault == Fault::Blank || random.Chance(profile.blankSheet);

  GeneratedSheet generated;
  SheetTruth &truth = generated.truth;
  truth.id = SheetId(index);
  truth.profile = profile.name;
  truth.seed = seed;
  truth.fault = FaultName(fault);
  truth.blankSheet = blank;

  const SheetContent content = ChooseContent(sheet, profile, random, index, blank);
  truth.examNumber = content.examNumber;
  truth.pages = content.pages;
  // A grid number is what the bubbles show: columns without a digit are negative and left out, so
  // 1, -1, 3 gives "13". Other kinds take the written number, unless it was left blank.
  if (sheet.layout.examNumber == ExamNumberKind::Grid) {
    for (int digit : content.pages[0].digits)
      if (digit >= 0)
        truth.numberText += static_cast<char>('0' + digit);
  } else if (!content.blankNumber) {
    truth.numberText = content.examNumber;
  }

  // Copying a cv::Mat only shares its pixels; without the clone, the drawing would land on the
  // caller's blank pages.
  for (int side = 0; side < 2; ++side)
    generated.printed[side] = blankPages[side].clone();
  DrawContent(generated.printed, sheet, content, random);
  std::array<cv::Mat, 2> fluid;
  // Must run before soiling and artifacts, whose light greys could be taken for fluid, and before
  // ApplyPrint, because the mask is kept in unshifted template pixels.
  for (int side = 0; side < 2; ++side)
    fluid[side] = TakeFluid(generated.printed[side], content.whitedOut[side]);
  // A stream of its own: sheets without fluid draw nothing from it.
  Random fluidLight(MixSeed(seed, 0xF1D));

  // So does the dirt of unanswered questions.
  if (WantsSoiling(profile)) {
    Random soil(MixSeed(seed, 0x5011));
    SoilUnanswered(generated.printed, sheet, truth.pages, profile, soil);
  }
  // Artifacts draw from a stream of their own: the sheet is otherwise as without them.
  Random dirt(MixSeed(seed, 0xA271FAC7));
  const bool artifacts = WantsArtifacts(profile);
  bool frontBlocked = false;
  if (artifacts) {
    DirtyPages(generated.printed, sheet, truth.pages, profile, dirt);
    ShowThrough(generated.printed, profile, dirt);
    frontBlocked = CoverOrCrossFront(generated.printed, sheet, profile, dirt);
  }

  std::array<std::vector<int>, 2> hidden;
  std::array<std::vector<bool>, 2> present;
  for (int side = 0; side < 2; ++side) {
    const bool hide = fault == Fault::AnchorsBoth || (side == 0 && fault == Fault::AnchorsFront) ||
                      (side == 1 && fault == Fault::AnchorsBack);
    if (hide)
      hidden[side] =
          HideAnchors(generated.printed[side], sheet.pages[side], sheet.layout.dpi, random);
    // Starts with all anchors present and clears the hidden ones, giving ExpectedAttachCode one
    // flag per anchor in template order.
    present[side].assign(sheet.pages[side].anchors.size(), true);
    for (int i : hidden[side])
      present[side][i] = false;
  }

  // Sheet-wide scanner settings; a quarter turn shows the back turned the other way.
  const int dpi = ChooseDpi(profile, sheet.layout.dpi, random);
  const int turn = ChooseTurn(profile, random);
  const bool swap = random.Chance(profile.swapSides);
  const bool darkBorder = random.Chance(profile.darkBorder);
  const int quality =
      profile.lossless ? 0 : random.Integer(profile.jpegQualityMin, profile.jpegQualityMax);
  // The -1 matches neither side, and the test for the attach code below reads it as no fold.
  const int foldSide = fault == Fault::FoldFront ? 0 : fault == Fault::FoldBack ? 1 : -1;
  // Drawn even when nothing is folded, so a fold does not shift the draws that follow.
  const auto foldCorner = static_cast<Corner>(random.Integer(1, 4));

  truth.frontScan = swap ? 1 : 0;
  const char *extension = quality > 0 ? ".jpg" : ".png";
  for (int side = 0; side < 2; ++side) {
    ScanPlan plan = PlanScan(profile, random);
    // The print placement, resolution and border all enter the measurement in BoundDisplacement,
    // so they are set before that call.
    plan.print = PlanPrint(profile, random, sheet, side, profile.placementLimit);
    plan.dpi = dpi;
    // A front turned by 90 has its back turned by -90, while 0 and 180 are the same for both.
    plan.turn = side == 0 || turn == 180 ? turn : -turn;
    plan.darkBorder = darkBorder;
    if (darkBorder)
      plan.borderMm = std::max(plan.borderMm, 1.0);
    plan.fold = side == foldSide ? foldCorner : Corner::None;
    BoundDisplacement(plan, sheet, side, profile.placementLimit);
    if (artifacts)
      PlanScanArtifacts(plan, sheet.pages[side], profile, dirt);
    // The gain is drawn once for each side that has fluid.
    if (!fluid[side].empty()) {
      plan.fluid = fluid[side];
      plan.fluidGain = fluidLight.Uniform(1.04, 1.08);
    }

    // `side` is the page of the template, `slot` its place in the output. With swapped sides, page
    // 0 of sheet 0001 goes to slot 1 and the file "0001-2".
    const int slot = swap ? 1 - side : side;
    ScanTruth &scan = truth.scans[slot];
    cv::Size size;
    // Also fills in the size, with width and height exchanged for a quarter turn, as in the image
    // SimulateScan returns.
    scan.matrix = ScanMatrix(plan, sheet, size);
    scan.file = "sheets/" + truth.id + "-" + std::to_string(slot + 1) + extension;
    scan.page = side;
    scan.turn = plan.turn;
    scan.dpi = dpi;
    scan.width = size.width;
    scan.height = size.height;
    scan.jpegQuality = quality;
    scan.darkBorder = darkBorder;
    scan.foldedCorner = plan.fold;
    scan.missingAnchors = hidden[side];
    // Comes before SimulateScan, which expects the print already placed, and leaves the placed
    // page in the result.
    generated.printed[side] = ApplyPrint(generated.printed[side], plan.print);
    generated.scans[slot] = SimulateScan(generated.printed[side], sheet, plan);
  }
  // Starts from hidden anchors and folds; a blocked front is then added on top. Code 0 becomes the
  // front code, the back code becomes the one for both, and other codes stay.
  truth.attach = ExpectedAttachCode(sheet, present, foldSide >= 0);
  // A front with its options blacked out is no page to read: it is refused as another sheet.
  if (frontBlocked && truth.attach == 0)
    truth.attach = kAttachFrontAnchor;
  else if (frontBlocked && truth.attach == kAttachBackAnchor)
    truth.attach = kAttachBothAnchor;
  return generated;
}

} // namespace sheetgen
