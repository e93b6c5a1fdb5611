#include <quillon/print_check.h>

#include <algorithm>
#include <array>
#include <cstdlib>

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
// One box may be covered (a drop of correction fluid); two missing boxes make another sheet.
constexpr int kMostMissing = 1;
// On a page of few boxes (the back's elective boxes) one missing box is a large share of its
// print: more than one in this many missing makes another sheet too.
constexpr int kMissingShare = 10;

using Offsets = std::array<cv::Point, (2 * kPrintShift + 1) * (2 * kPrintShift + 1)>;

// Every place within kPrintShift, nearest first: on a page of the template the first few hold.
const Offsets &NearestFirst() {
  static const Offsets offsets = [] {
    Offsets all;
    std::size_t k = 0;
    for (int dy = -kPrintShift; dy <= kPrintShift; ++dy)
      for (int dx = -kPrintShift; dx <= kPrintShift; ++dx)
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

void AddProbe(const cv::Mat &grey, const TemplateRect &box, std::vector<PrintProbe> &probes) {
  if (box.Width() <= 1 || box.Height() <= 1)
    return;
  const cv::Rect area = cv::Rect(box.left - kProbeGrowth, box.top - kProbeGrowth,
                                 box.Width() + 2 * kProbeGrowth, box.Height() + 2 * kProbeGrowth) &
                        cv::Rect(0, 0, grey.cols, grey.rows);
  if (area.empty())
    return;
  const double paper = LocalPaperGrey(grey, box);
  const int dark = static_cast<int>(paper) - kPrintBelowPaper;
  std::vector<cv::Point> ink;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    for (int x = area.x; x < area.x + area.width; ++x)
      if (row[x] <= dark)
        ink.emplace_back(x, y);
  }
  if (static_cast<int>(ink.size()) < kPrintProbeLeast)
    return;
  PrintProbe probe;
  probe.rcBox = box;
  // Evenly spread over the box, so the outline and the letter both keep their share.
  const std::size_t kept = std::min(ink.size(), static_cast<std::size_t>(kPrintProbeMost));
  probe.vecInk.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k)
    probe.vecInk.push_back(ink[k * ink.size() / kept]);
  probes.push_back(std::move(probe));
}

} // namespace

std::vector<PrintProbe> PrintProbesOf(const cv::Mat &templateGrey, const TemplatePage &page) {
  std::vector<PrintProbe> probes;
  // A scanner may drop a red sheet's print out on purpose: only its anchors are sure to show.
  if (page.m_bRedPrint || templateGrey.empty() || templateGrey.type() != CV_8UC1)
    return probes;
  for (const OptionBox &box : page.m_vecOptions)
    AddProbe(templateGrey, box.rcBox, probes);
  for (const OptionGroup &group : page.m_vecOptionGroups)
    for (const OptionBox &box : group.vecBoxes)
      AddProbe(templateGrey, box.rcBox, probes);
  for (const NumberColumn &column : page.m_vecNumbers)
    for (const NumberCell &cell : column.vecCells)
      AddProbe(templateGrey, cell.rcCell, probes);
  for (const TemplateRect &box : {page.m_rcAbsent, page.m_rcOffder, page.m_rcVolumn})
    AddProbe(templateGrey, box, probes);
  for (const TemplateRect &box : page.m_vecCourse)
    AddProbe(templateGrey, box, probes);
  return probes;
}

double FoundDarkening(const cv::Mat &page, const PrintProbe &probe, double enough) {
  if (page.empty() || probe.vecInk.empty())
    return 0.0;
  const double paper = LocalPaperGrey(page, probe.rcBox);
  double best = -255.0;
  for (const cv::Point &offset : NearestFirst()) {
    best = std::max(best, paper - MeanGreyAt(page, probe.vecInk, offset));
    if (best >= enough)
      break;
  }
  return best;
}

PrintFinding FindPrint(const cv::Mat &page, const std::vector<PrintProbe> &probes) {
  PrintFinding finding;
  finding.nProbes = static_cast<int>(probes.size());
  for (const PrintProbe &probe : probes)
    if (FoundDarkening(page, probe, kFoundDarkening) < kFoundDarkening)
      ++finding.nMissing;
  return finding;
}

bool PrintMissing(const PrintFinding &finding) {
  return finding.nMissing > kMostMissing || finding.nMissing * kMissingShare > finding.nProbes;
}

} // namespace quillon
