// The per-page template model: what set-up reads from the template text and images.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <quillon/grey_histogram.h>
#include <quillon/image_pool.h>

namespace quillon {

// A grey no measurement gives: the box was never measured on its template.
constexpr double kNotMeasured = -1.0;

// [left, top, right, bottom] in template pixels, both corners inclusive.
struct TemplateRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool IsZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool operator==(const TemplateRect &) const = default;
};

// ((left + right) / 2, (top + bottom) / 2) in integer division.
inline cv::Point RectCentre(const TemplateRect &rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// What a box's pixels and the paper just around it show of a light shading on it.
struct ShadingTraits {
  double dPencilShare = 0.0; // share of the box's pixels as dark as pencil
  double dGrain = 0.0;       // how much neighbouring pixels of the box differ
  double dPaperGrain = 0.0;  // the same on the paper around it
  // Of the paper a little way out from each side (left, right, top, bottom), the share of
  // pixels darker than paper.
  std::array<double, 4> dDarkSides{1.0, 1.0, 1.0, 1.0};
  // How much darker than paper the paper beside the box is on average, on the same sides of the
  // box where its question puts it.
  std::array<double, 4> dSideDarkening{};
  // How much darker than paper the box's left, right, top and bottom halves are.
  std::array<double, 4> dHalfDarkening{};
  // How far beyond the box, in its heights, ink the page adds to its template runs out on two
  // sides (AddedInkReach), measured only on boxes the dirt rule judges; and where that counts, how
  // much of such ink the page's print spreads by itself (PagePrintHalo).
  double dAddedInkReach = 0.0;
  double dPrintHalo = 1.0;
};

// One box of a choice question or one item of an elective group.
struct OptionBox {
  TemplateRect rcBox;
  TemplateRect rcFound; // the box as located on the registered page
  int nDirection = 0;
  int nQuestion = 0;
  double dExtra = 0.0;
  int nRow = 0;
  int nColumn = 0;
  int nGroup = 0;
  int nPosition = 0;
  int nPeakCount = 0; // pixels of the peak bins of the scanned box
  int nMark = 0;      // judgement result: 2 marked, 0 not
  double dBrightRatio = 0.0;
  double dNearDarkRatio = 0.0;
  double dPeakTotal = 0.0; // grey total of the peak pixels
  double dPeakGrey = 0.0;  // their mean grey; 230 when there are none
  double dMeanGrey = 0.0;  // mean grey over the well-filled bins; 230 when there are none
  double dReference = 0.0; // template reference grey (set-up)
  double dInkGrey = 0.0;
  // The box located and measured on the blank template as a sheet's box is: what this very box
  // measures when nothing is written in it (set-up).
  double dEmptyGrey = kNotMeasured;
  double dEmptyPaperGrey = kNotMeasured;   // the paper around it there (set-up)
  double dEmptyPeakGrey = kNotMeasured;    // its commonest grey there (set-up)
  double dEmptyStrokeShare = kNotMeasured; // its share of stroke-dark pixels there (set-up)
  double dEmptyPencilShare = kNotMeasured; // its share of pencil-dark pixels there (set-up)
  std::array<double, 4> dEmptyDarkSides{}; // the paper beside it there (set-up)
  // How much darker than paper the paper beside its template place is (set-up).
  std::array<double, 4> dEmptySideDarkening{};
  // How much darker than paper its halves are there (set-up).
  std::array<double, 4> dEmptyHalfDarkening{};
  // Where the blank template is print around the box, and that place (set-up).
  cv::Mat matPrintAround;
  TemplateRect rcAround;
  // The paper around the box on the registered page (judgement).
  double dPaperGrey = kNotMeasured;
  double dStrokeShare = 0.0; // its share of stroke-dark pixels on the page (judgement)
  // Its commonest grey when empty on this page: the template's on this paper, less what the scan
  // takes off the commonest greys of boxes of its position (judgement).
  double dEmptyPeakOnPage = kNotMeasured;
  // Its mean grey over its paper when empty on this page: what the page's boxes of its position
  // measure, not the template's (judgement).
  double dEmptyShareOnPage = kNotMeasured;
  // Its mean grey where the other boxes of its question put it, not where it was drawn to the
  // nearest ink: a smudge beside a bubble draws its box onto itself (judgement) ...
  double dMeanInPlace = kNotMeasured;
  // ... and what the page's empty boxes of its position measure there, over their paper.
  double dEmptyInPlaceOnPage = kNotMeasured;
  TemplateRect rcInPlace; // that place: its template place where it was not measured (judgement)
  ShadingTraits shading;  // (judgement)
  GreyHistogram hist;     // set-up: of the template box; judgement: of the scanned box
};

// The boxes of each question among options, by their group (nGroup), in their order there.
std::map<int, std::vector<const OptionBox *>>
BoxesByQuestion(const std::vector<OptionBox> &options);

// One choice question or one elective group.
struct OptionGroup {
  int nIndex = 0;
  int nType = 0;
  int nDirection = 0;
  double dSplitGrey = 0.0; // mean grey that separates marked from unmarked boxes
  double dMaxGap = 0.0;    // the jump in darkness the split was taken from
  // How much darker than its empty box a box must measure to lie on the marked side of the
  // widest jump in that darkening; kNotMeasured when the jump is too small or a box was not
  // measured on the template.
  double dDarkeningSplit = kNotMeasured;
  double dWork2 = 0.0;
  std::string strGroup;
  std::vector<double> vecWork;
  std::vector<OptionBox> vecBoxes;
};

// One "anchors" or "corners" object. The crops are cut from the template at set-up (anchors
// only) and live until the cache is cleared, so registration never needs the template image.
struct AnchorSet {
  int nIndex = 0;
  std::vector<cv::Mat> vecCrop;     // the anchor itself
  std::vector<cv::Mat> vecWideCrop; // the anchor with its surroundings
  std::vector<int> vecPlace;        // where the anchor lies in its wide crop (AnchorPlace)
  std::vector<TemplateRect> vecPoints;
};

struct NumberCell {
  TemplateRect rcCell;
  TemplateRect rcFound; // the located and shrunk cell on the registered page
  GreyHistogram hist;
  // A cell that cannot be located keeps this: "no pixels counted", never the darkest cell.
  double dMeanGrey = 230.0;
  double dReference = 0.0; // template reference grey (set-up)
  // The cell located and measured on the blank template (set-up).
  double dEmptyGrey = kNotMeasured;
};

// The printed pixels of one box on the template page (print_check.h looks for them on a page).
struct PrintProbe {
  TemplateRect rcBox;            // the box on the template page
  std::vector<cv::Point> vecInk; // printed pixels in and around it, page coordinates
};

// One column of a filled-in number grid, cells sorted by top edge.
struct NumberColumn {
  int nIndex = 0;
  std::vector<NumberCell> vecCells;
};

struct TemplatePage {
  int m_nRotation = 0;
  cv::Mat *m_pTemplate = nullptr; // grey template image, valid during set-up only
  PoolMatHolder m_holder;
  int m_nWidth = 0;
  int m_nHeight = 0;
  bool m_bNoAnchor = false;
  std::string m_strVolume;
  int m_nPageNum = 0;
  TemplateRect m_rcAbsent;
  TemplateRect m_rcPageId;
  std::unique_ptr<cv::Mat> m_pTitleImage; // copy of the title area, page 0 only
  TemplateRect m_rcOffder;
  std::vector<TemplateRect> m_vecCourse;
  TemplateRect m_rcVolumn;
  TemplateRect m_rcBarcode;
  std::vector<AnchorSet> m_vecAnchors;
  std::vector<AnchorSet> m_vecCorners;
  std::vector<OptionGroup> m_vecChoice;
  std::vector<OptionBox> m_vecOptions;
  std::vector<OptionGroup> m_vecOptionGroups;
  std::vector<NumberColumn> m_vecNumbers;
  // The print of every box the template image shows (set-up), looked for after registration.
  std::vector<PrintProbe> m_vecPrintProbes;
  // The page's other print (titles, labels, frames), tile by tile (set-up).
  std::vector<PrintProbe> m_vecPagePrintProbes;
  // The page shrunk to a small likeness (set-up): tells a front from a back that repeats its
  // title.
  cv::Mat m_matLikeness;
  // A box or cell lies in the upper-left, lower-left, upper-right, lower-right quarter.
  bool m_bQuadrant[4] = {false, false, false, false};
  bool m_bSubjective = false;
  double m_dSpacingX = 0.0;
  double m_dSpacingY = 0.0;
  int m_nGapX = 0;
  int m_nGapY = 0;
  TemplateRect m_rcTitleBlock;
  double m_dTitleMean = 0.0;
  double m_dTitleInk = 0.0;
  int m_nTitleGap = 0;
  bool m_bColorScan = false;
  bool m_bRotate = false;
  // A red answer sheet: scanners may drop its print out.
  bool m_bRedPrint = false;
  bool m_bTitleText = false;
  std::string m_strTitleText;

  // Releases the title crop and every anchor crop made at set-up.
  void ReleaseCache();
};

} // namespace quillon
