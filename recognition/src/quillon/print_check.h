// Whether a registered page shows the template's print where the template puts it. Anchors and
// title alone do not tell a sheet of another layout with the same header from the template's
// own: its anchors fit exactly while its boxes lie elsewhere. Set-up keeps the printed pixels of
// every box (option outlines, number-grid cells, single boxes); registration looks for them on
// the page.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <quillon/template_model.h>

namespace quillon {

// Up to this many pixels darker than the paper around them are looked for on the page; fewer
// than kPrintProbeLeast make no probe (a box the template image does not show).
constexpr int kPrintProbeMost = 192;
constexpr int kPrintProbeLeast = 12;
// How far from its template place a probe's print may lie on a registered page: registration
// leaves a few pixels where a scan is bent or printed askew.
constexpr int kPrintShift = 6;
// The page's other print may lie twice as far: where a scan's perspective leaves a page placed
// by three anchors a little off far from them, its long frames lie there.
constexpr int kPagePrintShift = 2 * kPrintShift;

// Probes of every box of the page that shows print on the template image (grey, page sized). On
// a page printed in red they hold no print: a block over the box is all that is looked for.
std::vector<PrintProbe> PrintProbesOf(const cv::Mat &templateGrey, const TemplatePage &page);

// Probes of the page's other print, tile by tile: its titles, labels, lines and frames, apart from
// the boxes (probed above, and marked on a sheet), anchors (registration finds them on any sheet
// that has them), the barcode (each sheet's own) and the page's edge (scanner shadows).
std::vector<PrintProbe> PagePrintProbesOf(const cv::Mat &templateGrey, const TemplatePage &page);

// The grey at or below which a page's pixel is a mark or print, never paper: a share of the
// page's commonest grey, so that a darker scan or a shadow keeps its paper.
int MarkFloorOf(const cv::Mat &page);

// How far below the page's paper the probe's pixels lie at their best place within reach
// pixels (at most kPagePrintShift), in grey levels; the search stops at the first place that
// reaches enough. The paper around the box is its greys above markFloor: the box's print
// covered by a mark, and marks all round it, count as found.
double FoundDarkening(const cv::Mat &page, const PrintProbe &probe, double enough,
                      int reach = kPrintShift, int markFloor = 0);

// True when the page is dark over the box's edge at one of its corners and over the gaps beyond
// it, across and along, with no line of paper in them: the box lies under a block, wholly or
// under its edge, not under its own mark. Such boxes are counted apart from the missing ones:
// two of them refuse the page.
bool CoveredBox(const cv::Mat &page, const TemplateRect &box, int markFloor);

// How a probe's place looks where its print is gone: whiter than the paper around it (correction
// fluid), as white as paper too white for fluid to be whiter (fluid or no box), or neither.
enum class Whiteout { None, WhiterThanPaper, AsPaper };
Whiteout WhiteoutOf(const cv::Mat &page, const PrintProbe &probe, int markFloor);

struct PrintFinding {
  int nProbes = 0;
  int nErased = 0;                      // probes whose print is whited out: not missing
  int nMissing = 0;                     // probes whose print the page does not show otherwise
  int nCovered = 0;                     // probes under a block, not counted missing
  std::vector<TemplateRect> vecMissing; // their boxes
  std::vector<TemplateRect> vecBlank;   // boxes as white as a white page: fluid or none
};
PrintFinding FindPrint(const cv::Mat &page, const std::vector<PrintProbe> &probes,
                       int reach = kPrintShift);
// True when too many probes are missing for the page to be the template's: two under a block,
// one of a few, two that lie near one another, or more than a small share scattered over the page
// (print whited out or rubbed away here and there). Blank boxes count as missing unless they lie
// as dabs of fluid do.
bool PrintMissing(const PrintFinding &finding);
// True when too much of the page's other print is missing for the page to be the template's.
bool PagePrintMissing(const PrintFinding &finding);

} // namespace quillon
