// Registering one scanned page onto its template page: folded-corner test, anchor search,
// the transform chosen from the anchors found, the warp and the outlined output image.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <quillon/anchor_search.h>
#include <quillon/template_model.h>

namespace quillon {

// How the paper image maps onto the template page.
struct PageTransform {
  enum class Kind { Copy, Affine, Perspective };
  Kind kind = Kind::Copy;
  cv::Mat matrix; // 2 x 3 (affine) or 3 x 3 (perspective), doubles
  cv::Size size;  // output size; empty means the size of the image being warped
};

// The template page's anchors, with the crops made at set-up, in parallel lists.
struct GatheredAnchors {
  std::vector<TemplateRect> rects;
  std::vector<cv::Mat> crops;
  std::vector<cv::Mat> wideCrops;
  std::vector<int> places;
};

// What registration decided for one page.
struct RegistrationPlan {
  PageTransform transform;
  std::vector<FoundAnchor> anchors; // the anchors the transform rests on
  std::size_t gathered = 0;         // anchors the template page offered
  bool anchorFit = false;           // the affine map was fitted through two or three anchors
};

// Template checking plans differently: it always searches the anchors, and four anchors never
// give a perspective warp.
enum class PlanVariant { Standard, Correction };

// A nearly black 50 x 50 patch 50 pixels in from a corner means the corner is folded over.
bool HasFoldedCorner(const cv::Mat &paper);

// Anchors are searched only on pages that have something to read.
bool PageHasReadableContent(const TemplatePage &page);
GatheredAnchors GatherTemplateAnchors(const TemplatePage &page, bool onlyWhenReadable = true);

// At most three records, one per quarter of the page (W x H), of the anchors found within 64
// pixels of their template place; the quarters flagged as holding boxes first.
std::vector<FoundAnchor> SelectQuadrantAnchors(const std::vector<FoundAnchor> &found,
                                               const bool quadrants[4], const cv::Size &page);
// Three well-spread anchors, the least displaced first; empty when all share one column.
std::vector<FoundAnchor> ChooseThreeAnchors(std::vector<FoundAnchor> anchors);
double PointSegmentDistance(const cv::Point2d &p, const cv::Point2d &a, const cv::Point2d &b);

// The exact affine map through three anchors; none when their centres are (nearly) collinear.
std::optional<cv::Mat> FitThreeAnchors(const std::vector<FoundAnchor> &anchors);
// Uniform scale and shift by least squares; none when two centres lie closer than a mark.
std::optional<cv::Mat> FitTwoAnchors(const std::vector<FoundAnchor> &anchors);
// The shift that moves the first anchor's found centre onto its template centre.
cv::Mat ShiftByAnchor(const FoundAnchor &anchor);
// The shift that moves the title found by the attach stage onto its template place.
cv::Mat TitleShift(const int shift[2]);
// Rotation, scale and shift through a page's one anchor and the title the attach stage found
// (shifted by shift from its template place); none when the title is no usable second point
// or the fit turns or scales the page more than a scan does.
std::optional<cv::Mat> FitAnchorAndTitle(const FoundAnchor &anchor, const TemplateRect &title,
                                         const int shift[2]);

// Gathers the page's anchors, searches them on the paper and chooses the transform: a
// perspective warp through four anchors on pages with subjective areas, else an affine fit
// through the anchors chosen per quarter, a shift by one anchor (straightened through the
// title when titlePlaced says the attach found it), or the title's shift.
RegistrationPlan PlanRegistration(const TemplatePage &page, const cv::Mat &paper,
                                  const int shift[2], PlanVariant variant = PlanVariant::Standard,
                                  bool titlePlaced = false);
// RECOG_ERR_DOG_EAR for a folded corner; else 0 when three or more anchors, or all the page
// offered, carry the transform; else RECOG_PAGE_NO_ANCHOR.
int PageCode(bool folded, std::size_t used, std::size_t gathered);
// The page code once the registered page has shown the template's printed boxes where the
// template puts them, and, when anchorsUsed placed it, the rest of the page's print:
// RECOG_PAGE_NO_ANCHOR when too much is missing, else code.
constexpr std::size_t kLeastAnchorsForPagePrint = 2;
int PrintCheckedCode(const TemplatePage &page, const cv::Mat &matched, std::size_t anchorsUsed,
                     int code);

// Warps (or copies) source into target with the image library's linear interpolation and a
// white border.
void ApplyTransform(const PageTransform &transform, const cv::Mat &source, cv::Mat &target);
// The 3-channel output: target = source in colour, template anchors outlined.
void DrawAnchorOutlines(const std::vector<FoundAnchor> &anchors, bool noAnchorMode,
                        cv::Mat &target);

// One page registration. The images belong to the page's slot; the context only uses them.
struct RegistrationContext {
  const TemplatePage *m_page = nullptr;
  cv::Mat *m_paperImage = nullptr;
  cv::Mat *m_matchedImage = nullptr;
  cv::Mat *m_outImage = nullptr;
  cv::Mat *m_colorPaper = nullptr;   // colour variant: 4-channel page
  cv::Mat *m_colorMatched = nullptr; // receives the registered colour page
  cv::Mat *m_colorOutput = nullptr;  // receives the 3-channel colour output
  bool m_titlePlaced = false;        // the shift places the front's title found by the attach

  void Init(const TemplatePage &templatePage, cv::Mat *paper, cv::Mat *matched, cv::Mat *output);
  void Release();

  // Page code: 0, RECOG_PAGE_NO_ANCHOR, RECOG_ERR_DOG_EAR, or -1 for an empty paper image
  // (or missing target images).
  int RegisterPage(const int shift[2]);
  int RegisterPageColor(const int shift[2]);
  // Template checking: registers the grey page and, when the transform was fitted through two
  // or more anchors, rewrites this page's regions of the three texts through its inverse,
  // followed by sheetScale (template-sized page to scanned sheet; empty: none).
  int RegisterPageCorrection(const int shift[2], std::string &templateText,
                             std::string &secretAreaText, std::string &locationText, int pageIndex,
                             const cv::Mat &sheetScale);

private:
  int Register(const int shift[2], bool colour);
};

} // namespace quillon
