#include <quillon/print_check.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include <quillon/option_measure.h>

namespace quillon {

namespace {

// Print is what lies this far below the paper around a box on the template.
constexpr int kPrintBelowPaper = 60;
// The outline of a box may lie just outside its rectangle.
constexpr int kProbeGrowth = 2;
// A probe is found where its pixels lie at least this much below the page's paper (ink, a mark
// or both). Bare paper measures under 4, even noisy and at the best of the places tried; the
// faintest print of the generated hard scans 12.
constexpr double kFoundDarkening = 6.0;
// One box may be covered (a drop of correction fluid) anywhere.
constexpr int kMostMissing = 1;
// On a page of few boxes (the back's elective boxes) one missing box is a large share of its
// print: more than one in this many missing makes another sheet too.
constexpr int kMissingShare = 10;
// A few boxes whited out or rubbed away here and there: up to one in this many, none near
// another. Another layout's page misses its boxes in blocks (a column of fifth options, a
// question row), which the nearness tells.
constexpr int kScatteredShare = 25;
// Missing boxes whose centres lie within this many box sizes of one another each way are one
// block.
constexpr int kBlockReach = 3;
// A box lies under a block (tape, an area blacked out) where it is dark and so is the paper
// beside it across and along, out to this share of its size from its edge: the gap to the next
// box. Marks side by side, even heavy ones run into one another, leave paper in that gap ...
constexpr double kBesideReach = 0.5;
// ... on every line across it: each line of a covered gap is at least this share dark. A block
// may cover a box only in part (its edge across the box, the block hanging over the wide gap
// between questions or an area's edge): a strip of this share of the box inside its edge, with
// the gaps beyond, is enough, for a mark lies on its box and no mark runs that far beyond it.
constexpr double kCoveredLineShare = 0.97;
constexpr double kCoveredInsideShare = 0.1;
constexpr int kLeastInside = 2;
// Marks leave paper between boxes, so two covered boxes are a block: the page is not read.
constexpr int kMostCovered = 1;
// Correction fluid is whiter than the page's paper: where a box's print is gone, its place at
// least this much lighter than the paper around it is whited out.
constexpr double kWhiterThanPaper = 4.0;
// Where the paper is too white for that, a box whose print is gone shows bare paper: fluid, or
// no box at all (another layout's page lacks a row or a column of them). Fluid is dabbed on a
// few bubbles, one or two side by side: no more than this many within kDabReach box sizes.
constexpr int kMostInDab = 2;
constexpr int kDabReach = 2;
// A pixel darker than this share of the page's paper is a mark or print.
constexpr int kMarkFloorPercent = 45;
// A page whose other print misses more than one tile in this many is another page: the right
// pages of the generated hard scans miss a few in a hundred, another layout's page behind the
// front one in four or more.
constexpr int kPageMissingShare = 5;

// Page print is looked for in tiles of this share of the page's longer side, away from an edge
// band of kPageEdgeShare.
constexpr int kTilesAlong = 32;
constexpr int kLeastTile = 16;
constexpr int kPageEdgeShare = 40;

using Offsets = std::array<cv::Point, (2 * kPagePrintShift + 1) * (2 * kPagePrintShift + 1)>;

// Every place within kPagePrintShift, nearest first: on a page of the template the first few
// hold.
const Offsets &NearestFirst() {
  static const Offsets offsets = [] {
    Offsets all;
    std::size_t k = 0;
    for (int dy = -kPagePrintShift; dy <= kPagePrintShift; ++dy)
      for (int dx = -kPagePrintShift; dx <= kPagePrintShift; ++dx)
        all[k++] = {dx, dy};
    std::stable_sort(all.begin(), all.end(), [](const cv::Point &a, const cv::Point &b) {
      return std::abs(a.x) + std::abs(a.y) < std::abs(b.x) + std::abs(b.y);
    });
    return all;
  }();
  return offsets;
}

// Mean grey of the probe's pixels moved by offset; pixels off the page count as white paper.
double MeanGreyAt(const cv::Mat &page, const std::vector<cv::Point> &ink, const cv::Point &offset) {
  long long total = 0;
  for (const cv::Point &pixel : ink) {
    const int x = pixel.x + offset.x;
    const int y = pixel.y + offset.y;
    total +=
        x >= 0 && y >= 0 && x < page.cols && y < page.rows ? page.ptr<unsigned char>(y)[x] : 255;
  }
  return static_cast<double>(total) / static_cast<double>(ink.size());
}

// A probe of the print inside area: the pixels kPrintBelowPaper below the paper around rect
// that skip (when given) does not mark; none when there are too few.
std::optional<PrintProbe> ProbeOf(const cv::Mat &grey, const TemplateRect &rect,
                                  const cv::Rect &area, const cv::Mat &skip = {}) {
  const int dark = static_cast<int>(LocalPaperGrey(grey, rect)) - kPrintBelowPaper;
  std::vector<cv::Point> ink;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    const unsigned char *skipped = skip.empty() ? nullptr : skip.ptr<unsigned char>(y);
    for (int x = area.x; x < area.x + area.width; ++x)
      if (row[x] <= dark && (!skipped || skipped[x] == 0))
        ink.emplace_back(x, y);
  }
  if (static_cast<int>(ink.size()) < kPrintProbeLeast)
    return std::nullopt;
  PrintProbe probe;
  probe.rcBox = rect;
  // Evenly spread over the area, so an outline and a letter both keep their share.
  const std::size_t kept = std::min(ink.size(), static_cast<std::size_t>(kPrintProbeMost));
  probe.vecInk.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k)
    probe.vecInk.push_back(ink[k * ink.size() / kept]);
  return probe;
}

void AddProbe(const cv::Mat &grey, const TemplateRect &box, std::vector<PrintProbe> &probes) {
  if (box.Width() <= 1 || box.Height() <= 1)
    return;
  const cv::Rect area = cv::Rect(box.left - kProbeGrowth, box.top - kProbeGrowth,
                                 box.Width() + 2 * kProbeGrowth, box.Height() + 2 * kProbeGrowth) &
                        cv::Rect(0, 0, grey.cols, grey.rows);
  if (area.empty())
    return;
  if (std::optional<PrintProbe> probe = ProbeOf(grey, box, area))
    probes.push_back(std::move(*probe));
}

// Marks a rect, grown by margin, as no place for a page-print probe.
void Exclude(cv::Mat &excluded, const TemplateRect &rect, int margin) {
  if (rect.IsZero())
    return;
  const cv::Rect area = cv::Rect(rect.left - margin, rect.top - margin, rect.Width() + 2 * margin,
                                 rect.Height() + 2 * margin) &
                        cv::Rect(0, 0, excluded.cols, excluded.rows);
  if (!area.empty())
    excluded(area).setTo(255);
}

// Where a page's print may differ from sheet to sheet, or tells nothing of the page.
cv::Mat ExcludedFromPagePrint(const cv::Mat &grey, const TemplatePage &page) {
  cv::Mat excluded(grey.size(), CV_8UC1, cv::Scalar(0));
  const int edge = std::max(grey.cols, grey.rows) / kPageEdgeShare;
  excluded.rowRange(0, std::min(edge, grey.rows)).setTo(255);
  excluded.rowRange(std::max(0, grey.rows - edge), grey.rows).setTo(255);
  excluded.colRange(0, std::min(edge, grey.cols)).setTo(255);
  excluded.colRange(std::max(0, grey.cols - edge), grey.cols).setTo(255);
  const int margin = kProbeGrowth + kPagePrintShift;
  for (const OptionBox &box : page.m_vecOptions)
    Exclude(excluded, box.rcBox, margin);
  for (const OptionGroup &group : page.m_vecOptionGroups)
    for (const OptionBox &box : group.vecBoxes)
      Exclude(excluded, box.rcBox, margin);
  for (const NumberColumn &column : page.m_vecNumbers)
    for (const NumberCell &cell : column.vecCells)
      Exclude(excluded, cell.rcCell, margin);
  for (const TemplateRect &box :
       {page.m_rcAbsent, page.m_rcOffder, page.m_rcVolumn, page.m_rcBarcode})
    Exclude(excluded, box, margin);
  for (const TemplateRect &box : page.m_vecCourse)
    Exclude(excluded, box, margin);
  for (const std::vector<AnchorSet> *sets : {&page.m_vecAnchors, &page.m_vecCorners})
    for (const AnchorSet &set : *sets)
      for (const TemplateRect &point : set.vecPoints)
        Exclude(excluded, point, margin);
  return excluded;
}

// Whether every line of rect (clipped to the page; none outside it), its columns when across and
// its rows otherwise, holds at least share of pixels at or below floor. Most gaps show paper on
// their first line, where the count stops.
bool EveryLineDark(const cv::Mat &page, const cv::Rect &rect, int floor, bool across,
                   double share) {
  const cv::Rect area = rect & cv::Rect(0, 0, page.cols, page.rows);
  if (area.empty())
    return false;
  const int length = across ? area.height : area.width;
  const int lines = across ? area.width : area.height;
  const auto mostLight = static_cast<int>((1.0 - share) * length);
  for (int line = 0; line < lines; ++line) {
    int light = 0;
    for (int k = 0; k < length && light <= mostLight; ++k) {
      const int x = area.x + (across ? line : k);
      const int y = area.y + (across ? k : line);
      light += page.ptr<unsigned char>(y)[x] > floor;
    }
    if (light > mostLight)
      return false;
  }
  return true;
}

// The mark floor where a box lies in a deep shadow: a share of the paper's light there (the middle
// grey around it, which holds on a shadow's soft edge too), when that is paper at a lower level,
// print darker still. A block leaves no such paper around a box it covers: its own grey lies far
// below any shadow the page can be read under.
constexpr double kMiddleShare = 0.5;
int ShadedMarkFloor(const cv::Mat &page, const TemplateRect &box, int markFloor) {
  const double light = PaperLightAround(page, box, 1, kMiddleShare);
  const double paper = markFloor * 100.0 / kMarkFloorPercent;
  if (light < kDeepestShade * paper)
    return markFloor;
  return std::min(markFloor, static_cast<int>(light) * kMarkFloorPercent / 100);
}

} // namespace

bool CoveredBox(const cv::Mat &page, const TemplateRect &box, int markFloor) {
  const int w = box.Width();
  const int h = box.Height();
  if (page.empty() || w <= 1 || h <= 1)
    return false;
  const int reachX = std::max(1, static_cast<int>(kBesideReach * w));
  const int reachY = std::max(1, static_cast<int>(kBesideReach * h));
  const int insideX = std::max(kLeastInside, static_cast<int>(kCoveredInsideShare * w));
  const int insideY = std::max(kLeastInside, static_cast<int>(kCoveredInsideShare * h));
  // Each corner: the box's edge there and the gaps beyond it, across and along.
  for (const int left : {box.left - reachX, box.right + 1 - insideX})
    for (const int top : {box.top - reachY, box.bottom + 1 - insideY}) {
      const cv::Rect corner(left, top, insideX + reachX, insideY + reachY);
      if (EveryLineDark(page, corner, markFloor, true, kCoveredLineShare) &&
          EveryLineDark(page, corner, markFloor, false, kCoveredLineShare))
        return true;
    }
  return false;
}

std::vector<PrintProbe> PagePrintProbesOf(const cv::Mat &templateGrey, const TemplatePage &page) {
  std::vector<PrintProbe> probes;
  if (page.m_bRedPrint || templateGrey.empty() || templateGrey.type() != CV_8UC1)
    return probes;
  const cv::Mat excluded = ExcludedFromPagePrint(templateGrey, page);
  const int tile =
      std::max(kLeastTile, std::max(templateGrey.cols, templateGrey.rows) / kTilesAlong);
  for (int top = 0; top < templateGrey.rows; top += tile)
    for (int left = 0; left < templateGrey.cols; left += tile) {
      const cv::Rect area =
          cv::Rect(left, top, tile, tile) & cv::Rect(0, 0, templateGrey.cols, templateGrey.rows);
      const TemplateRect rect{area.x, area.y, area.x + area.width - 1, area.y + area.height - 1};
      if (std::optional<PrintProbe> probe = ProbeOf(templateGrey, rect, area, excluded))
        probes.push_back(std::move(*probe));
    }
  return probes;
}

namespace {

// Every box of the page a candidate may mark: options, number-grid cells, single boxes.
std::vector<TemplateRect> MarkableBoxesOf(const TemplatePage &page) {
  std::vector<TemplateRect> boxes;
  for (const OptionBox &box : page.m_vecOptions)
    boxes.push_back(box.rcBox);
  for (const OptionGroup &group : page.m_vecOptionGroups)
    for (const OptionBox &box : group.vecBoxes)
      boxes.push_back(box.rcBox);
  for (const NumberColumn &column : page.m_vecNumbers)
    for (const NumberCell &cell : column.vecCells)
      boxes.push_back(cell.rcCell);
  for (const TemplateRect &box : {page.m_rcAbsent, page.m_rcOffder, page.m_rcVolumn})
    boxes.push_back(box);
  boxes.insert(boxes.end(), page.m_vecCourse.begin(), page.m_vecCourse.end());
  return boxes;
}

} // namespace

std::vector<PrintProbe> PrintProbesOf(const cv::Mat &templateGrey, const TemplatePage &page) {
  std::vector<PrintProbe> probes;
  if (templateGrey.empty() || templateGrey.type() != CV_8UC1)
    return probes;
  for (const TemplateRect &box : MarkableBoxesOf(page)) {
    // A scanner may drop a red sheet's print out on purpose: only a block over its boxes is
    // looked for.
    if (page.m_bRedPrint) {
      if (box.Width() > 1 && box.Height() > 1)
        probes.push_back({box, {}});
    } else {
      AddProbe(templateGrey, box, probes);
    }
  }
  return probes;
}

int MarkFloorOf(const cv::Mat &page) {
  if (page.empty())
    return 0;
  // Every fourth pixel of every fourth row is plenty for the page's paper.
  std::array<int, 64> counts{};
  for (int y = 0; y < page.rows; y += 4) {
    const unsigned char *row = page.ptr<unsigned char>(y);
    for (int x = 0; x < page.cols; x += 4)
      ++counts[row[x] >> 2];
  }
  const auto peak = std::max_element(counts.begin(), counts.end()) - counts.begin();
  return static_cast<int>(peak * 4 + 2) * kMarkFloorPercent / 100;
}

double FoundDarkening(const cv::Mat &page, const PrintProbe &probe, double enough, int reach,
                      int markFloor) {
  if (page.empty() || probe.vecInk.empty())
    return 0.0;
  const std::optional<double> around = LocalPaperGreyAbove(page, probe.rcBox, markFloor);
  if (!around)
    return enough; // marks all round: the box lies under them
  const double paper = *around;
  double best = -255.0;
  for (const cv::Point &offset : NearestFirst()) {
    if (std::abs(offset.x) > reach || std::abs(offset.y) > reach)
      continue;
    best = std::max(best, paper - MeanGreyAt(page, probe.vecInk, offset));
    if (best >= enough)
      break;
  }
  return best;
}

Whiteout WhiteoutOf(const cv::Mat &page, const PrintProbe &probe, int markFloor) {
  if (page.empty() || probe.vecInk.empty())
    return Whiteout::None;
  const std::optional<double> paper = LocalPaperGreyAbove(page, probe.rcBox, markFloor);
  if (!paper)
    return Whiteout::None;
  if (MeanGreyAt(page, probe.vecInk, {0, 0}) >= *paper + kWhiterThanPaper)
    return Whiteout::WhiterThanPaper;
  return *paper + kWhiterThanPaper > 255.0 ? Whiteout::AsPaper : Whiteout::None;
}

PrintFinding FindPrint(const cv::Mat &page, const std::vector<PrintProbe> &probes, int reach) {
  PrintFinding finding;
  finding.nProbes = static_cast<int>(probes.size());
  const int markFloor = MarkFloorOf(page);
  for (const PrintProbe &probe : probes) {
    if (CoveredBox(page, probe.rcBox, markFloor) &&
        CoveredBox(page, probe.rcBox, ShadedMarkFloor(page, probe.rcBox, markFloor))) {
      ++finding.nCovered;
    } else if (probe.vecInk.empty() ||
               FoundDarkening(page, probe, kFoundDarkening, reach, markFloor) >= kFoundDarkening) {
      continue;
    } else if (const Whiteout whiteout = WhiteoutOf(page, probe, markFloor);
               whiteout == Whiteout::WhiterThanPaper) {
      ++finding.nErased;
      continue;
    } else if (whiteout == Whiteout::AsPaper) {
      finding.vecBlank.push_back(probe.rcBox);
      continue;
    }
    ++finding.nMissing;
    finding.vecMissing.push_back(probe.rcBox);
  }
  return finding;
}

namespace {

bool Near(const TemplateRect &a, const TemplateRect &b, int reach) {
  const int width = std::max(a.Width(), b.Width());
  const int height = std::max(a.Height(), b.Height());
  return std::abs((a.left + a.right) - (b.left + b.right)) <= 2 * reach * width &&
         std::abs((a.top + a.bottom) - (b.top + b.bottom)) <= 2 * reach * height;
}

// Whether boxes that show bare paper on a white page lie as dabs of fluid leave them: few, and
// no more than kMostInDab together.
bool LikeFluidDabs(const std::vector<TemplateRect> &blank, int probes) {
  if (static_cast<int>(blank.size()) * kScatteredShare > probes)
    return false;
  for (const TemplateRect &box : blank)
    if (std::count_if(blank.begin(), blank.end(), [&](const TemplateRect &other) {
          return Near(box, other, kDabReach);
        }) > kMostInDab)
      return false;
  return true;
}

} // namespace

bool PrintMissing(const PrintFinding &finding) {
  if (finding.nCovered > kMostCovered)
    return true;
  std::vector<TemplateRect> missing = finding.vecMissing;
  if (!LikeFluidDabs(finding.vecBlank, finding.nProbes))
    missing.insert(missing.end(), finding.vecBlank.begin(), finding.vecBlank.end());
  const int count = static_cast<int>(missing.size());
  if (count * kMissingShare > finding.nProbes)
    return true;
  if (count <= kMostMissing)
    return false;
  if (count * kScatteredShare > finding.nProbes)
    return true;
  for (std::size_t i = 0; i < missing.size(); ++i)
    for (std::size_t j = i + 1; j < missing.size(); ++j)
      if (Near(missing[i], missing[j], kBlockReach))
        return true;
  return false;
}

bool PagePrintMissing(const PrintFinding &finding) {
  // Titles, labels and frames are not whited out: whatever does not show is missing.
  const auto gone = finding.nMissing + finding.nErased + static_cast<int>(finding.vecBlank.size());
  return gone * kPageMissingShare > finding.nProbes;
}

} // namespace quillon
