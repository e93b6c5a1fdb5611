#include <quillon/page_registration.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>

#include "Quillon.h"
#include <quillon/grey_warp.h>
#include <quillon/library_log.h>
#include <quillon/print_check.h>
#include <quillon/scan_streaks.h>

namespace quillon {

namespace {

constexpr int kCornerPatch = 50;
constexpr int kCornerInset = 50;
// Sum of a patch's greys below which it counts as black (a mean below 4).
constexpr int kFoldedPatchSum = 10000;
// Found anchors further than this from their template place are not trusted.
constexpr int kLargestAnchorShift = 64;
// Three centres span a usable triangle only when its smallest height is at least this share
// of its longest side; below that the fit amplifies every pixel of error into the page.
constexpr double kSmallestSpread = 0.05;

// A page straightened through its anchor and title is turned and scaled at most this much;
// more means the title was found at the wrong place, and the anchor's shift is surer.
constexpr double kLargestTitleTurnDegrees = 3.0;
constexpr double kLargestTitleScale = 0.05;

const cv::Scalar kWhiteBorder(255, 255, 255, 0);

cv::Point2d Centre(const TemplateRect &rect) {
  const cv::Point centre = RectCentre(rect);
  return {static_cast<double>(centre.x), static_cast<double>(centre.y)};
}

double Displacement(const FoundAnchor &anchor) {
  const cv::Point2d t = Centre(anchor.rcTemplate);
  const cv::Point2d f = Centre(anchor.rcFound);
  return std::abs(t.y - f.y) + std::abs(t.x - f.x);
}

bool WellSpread(const std::array<cv::Point2d, 3> &points) {
  const double sides[3] = {cv::norm(points[1] - points[0]), cv::norm(points[2] - points[1]),
                           cv::norm(points[0] - points[2])};
  const double longest = std::max({sides[0], sides[1], sides[2]});
  if (!(longest >= 1.0))
    return false;
  const double twiceArea = std::abs((points[1] - points[0]).cross(points[2] - points[0]));
  return twiceArea / longest >= kSmallestSpread * longest;
}

bool WellSpread(const std::vector<FoundAnchor> &anchors, const std::array<int, 3> &pick) {
  std::array<cv::Point2d, 3> found;
  std::array<cv::Point2d, 3> model;
  for (std::size_t k = 0; k < 3; ++k) {
    found[k] = Centre(anchors[pick[k]].rcFound);
    model[k] = Centre(anchors[pick[k]].rcTemplate);
  }
  return WellSpread(found) && WellSpread(model);
}

// No three of the four centres may be (nearly) collinear, on the paper or on the template.
bool PerspectiveWellPosed(const std::vector<FoundAnchor> &anchors) {
  for (const std::array<int, 3> &pick :
       {std::array<int, 3>{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}})
    if (!WellSpread(anchors, pick))
      return false;
  return true;
}

const FoundAnchor &LeastDisplaced(const std::vector<FoundAnchor> &anchors) {
  return *std::min_element(
      anchors.begin(), anchors.end(),
      [](const FoundAnchor &a, const FoundAnchor &b) { return Displacement(a) < Displacement(b); });
}

PageTransform Affine(cv::Mat matrix, cv::Size size = {}) {
  return {PageTransform::Kind::Affine, std::move(matrix), size};
}

void MakeOutputImage(const cv::Mat &matched, const std::vector<FoundAnchor> &anchors,
                     bool noAnchorMode, cv::Mat &output) {
  if (matched.channels() == 1)
    cv::cvtColor(matched, output, cv::COLOR_GRAY2BGR);
  else if (matched.channels() == 4)
    cv::cvtColor(matched, output, cv::COLOR_BGRA2BGR);
  else
    matched.copyTo(output);
  DrawAnchorOutlines(anchors, noAnchorMode, output);
}

// Where the transform places the corners of a source of this size, in turn.
std::array<cv::Point2f, 4> PlacedOutline(const PageTransform &transform, cv::Size source) {
  const float w = static_cast<float>(source.width);
  const float h = static_cast<float>(source.height);
  std::vector<cv::Point2f> corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
  if (transform.kind == PageTransform::Kind::Affine)
    cv::transform(corners, corners, transform.matrix);
  else if (transform.kind == PageTransform::Kind::Perspective)
    cv::perspectiveTransform(corners, corners, transform.matrix);
  return {corners[0], corners[1], corners[2], corners[3]};
}

} // namespace

bool HasFoldedCorner(const cv::Mat &paper) {
  const int W = paper.cols;
  const int H = paper.rows;
  const int far = kCornerInset + kCornerPatch + 1;
  const cv::Point corners[4] = {{kCornerInset, kCornerInset},
                                {W - far, kCornerInset},
                                {kCornerInset, H - far},
                                {W - far, H - far}};
  for (const cv::Point &corner : corners) {
    const cv::Rect patch(corner.x, corner.y, kCornerPatch, kCornerPatch);
    // A page too small for the patch has no corner to test there.
    if (patch.x < 0 || patch.y < 0 || patch.x + patch.width > W || patch.y + patch.height > H)
      continue;
    if (cv::sum(paper(patch))[0] < kFoldedPatchSum)
      return true;
  }
  return false;
}

bool PageHasReadableContent(const TemplatePage &page) {
  return !page.m_vecNumbers.empty() || !page.m_vecChoice.empty() ||
         !page.m_vecOptionGroups.empty() || page.m_rcAbsent.Width() > 1 ||
         page.m_rcOffder.Width() > 1 || page.m_bSubjective;
}

GatheredAnchors GatherTemplateAnchors(const TemplatePage &page, bool onlyWhenReadable) {
  GatheredAnchors gathered;
  if (onlyWhenReadable && !PageHasReadableContent(page))
    return gathered;
  for (const AnchorSet &set : page.m_vecAnchors)
    for (std::size_t k = 0; k < set.vecPoints.size(); ++k) {
      gathered.rects.push_back(set.vecPoints[k]);
      if (!set.vecCrop.empty())
        gathered.crops.push_back(k < set.vecCrop.size() ? set.vecCrop[k] : cv::Mat());
      if (!set.vecWideCrop.empty()) {
        gathered.wideCrops.push_back(k < set.vecWideCrop.size() ? set.vecWideCrop[k] : cv::Mat());
        gathered.places.push_back(k < set.vecPlace.size() ? set.vecPlace[k] : 0);
      }
    }
  return gathered;
}

std::vector<FoundAnchor> SelectQuadrantAnchors(const std::vector<FoundAnchor> &found,
                                               const bool quadrants[4], const cv::Size &page) {
  std::vector<FoundAnchor> quarters[4];
  // The middle is halved in integers, as the design has it, and only then held as a double.
  const double middleX = (page.width - 1) / 2;
  const double middleY = (page.height - 1) / 2;
  for (const FoundAnchor &anchor : found) {
    if (std::abs(anchor.rcTemplate.left - anchor.rcFound.left) > kLargestAnchorShift ||
        std::abs(anchor.rcTemplate.top - anchor.rcFound.top) > kLargestAnchorShift)
      continue;
    const cv::Point2d centre = Centre(anchor.rcTemplate);
    const bool left = middleX > centre.x;
    const bool upper = middleY > centre.y;
    quarters[(left ? 0 : 2) + (upper ? 0 : 1)].push_back(anchor);
  }
  // Quarter order: upper-left, lower-left, upper-right, lower-right.
  std::vector<FoundAnchor> selection;
  for (int q = 0; q < 4; ++q) {
    if (!quadrants[q] || quarters[q].empty() || (q == 3 && selection.size() >= 3))
      continue;
    selection.push_back(quarters[q].front());
  }
  for (int q = 0; q < 4 && selection.size() < 3; ++q)
    if (!quadrants[q] && !quarters[q].empty())
      selection.push_back(quarters[q].front());
  return selection;
}

double PointSegmentDistance(const cv::Point2d &p, const cv::Point2d &a, const cv::Point2d &b) {
  // Lengths are taken in single precision as the design does: near ties between candidates
  // must fall the same way.
  const auto length = [](const cv::Point2d &v) {
    return static_cast<double>(std::sqrt(static_cast<float>(v.dot(v))));
  };
  const cv::Point2d ab = b - a;
  const double squared = ab.dot(ab);
  if (squared == 0.0)
    return length(p - a);
  const double t = (p - a).dot(ab) / squared;
  const cv::Point2d foot = a + t * ab;
  const bool withinX = foot.x >= std::min(a.x, b.x) && foot.x <= std::max(a.x, b.x);
  const bool withinY = foot.y >= std::min(a.y, b.y) && foot.y <= std::max(a.y, b.y);
  if (withinX && withinY)
    return length(p - foot);
  return std::min(length(p - a), length(p - b));
}

std::vector<FoundAnchor> ChooseThreeAnchors(std::vector<FoundAnchor> anchors) {
  if (anchors.size() < 3)
    return {};
  for (FoundAnchor &anchor : anchors)
    anchor.dDisplacement = Displacement(anchor);
  std::stable_sort(anchors.begin(), anchors.end(), [](const FoundAnchor &a, const FoundAnchor &b) {
    return a.dDisplacement < b.dDisplacement;
  });
  const FoundAnchor &first = anchors[0];
  std::size_t second = 1;
  while (second < anchors.size() && anchors[second].nColumn == first.nColumn)
    ++second;
  if (second == anchors.size())
    return {};

  std::vector<FoundAnchor> rest;
  for (std::size_t i = 1; i < anchors.size(); ++i)
    if (i != second)
      rest.push_back(anchors[i]);
  const FoundAnchor &other = anchors[second];
  double bestDistance = 0.0;
  double bestDisplacement = 0.0;
  bool taken = false;
  // With no candidate off the line through the first two, the first remaining one is taken, as
  // the design asks.
  std::size_t chosen = 0;
  for (std::size_t j = 0; j < rest.size(); ++j) {
    FoundAnchor &candidate = rest[j];
    const bool sameColumn =
        candidate.nColumn == first.nColumn && candidate.nColumn == other.nColumn;
    const bool sameRow = candidate.nRow == first.nRow && candidate.nRow == other.nRow;
    if (sameColumn || sameRow)
      continue;
    candidate.dLineDistance = PointSegmentDistance(
        Centre(candidate.rcTemplate), Centre(first.rcTemplate), Centre(other.rcTemplate));
    if (candidate.dLineDistance <= bestDistance)
      continue;
    const double size = std::max(candidate.rcTemplate.Width(), candidate.rcTemplate.Height());
    if (!taken || std::abs(candidate.dDisplacement - bestDisplacement) <= size) {
      taken = true;
      bestDistance = candidate.dLineDistance;
      bestDisplacement = candidate.dDisplacement;
      chosen = j;
    }
  }
  return {first, other, rest[chosen]};
}

std::optional<cv::Mat> FitThreeAnchors(const std::vector<FoundAnchor> &anchors) {
  if (anchors.size() < 3 || !WellSpread(anchors, {0, 1, 2}))
    return std::nullopt;
  cv::Mat a = cv::Mat::zeros(6, 6, CV_64F);
  cv::Mat b(6, 1, CV_64F);
  for (int k = 0; k < 3; ++k) {
    const cv::Point2d found = Centre(anchors[k].rcFound);
    const cv::Point2d model = Centre(anchors[k].rcTemplate);
    double *rowX = a.ptr<double>(2 * k);
    double *rowY = a.ptr<double>(2 * k + 1);
    rowX[0] = found.x, rowX[1] = found.y, rowX[2] = 1.0;
    rowY[3] = found.x, rowY[4] = found.y, rowY[5] = 1.0;
    b.at<double>(2 * k) = model.x;
    b.at<double>(2 * k + 1) = model.y;
  }
  cv::Mat solution;
  if (!cv::solve(a, b, solution, cv::DECOMP_LU))
    return std::nullopt;
  return solution.reshape(1, 2).clone();
}

std::optional<cv::Mat> FitTwoAnchors(const std::vector<FoundAnchor> &anchors) {
  if (anchors.size() < 2)
    return std::nullopt;
  // Two marks closer than a mark's own size are one mark seen twice: no scale follows.
  const double apart = std::max(anchors[0].rcTemplate.Width(), anchors[0].rcTemplate.Height());
  for (std::size_t i = 0; i < anchors.size(); ++i)
    for (std::size_t j = i + 1; j < anchors.size(); ++j)
      if (cv::norm(Centre(anchors[i].rcFound) - Centre(anchors[j].rcFound)) < apart ||
          cv::norm(Centre(anchors[i].rcTemplate) - Centre(anchors[j].rcTemplate)) < apart)
        return std::nullopt;
  // Rotation, uniform scale and shift (c, s, tx, ty): model = [c -s; s c] found + t. Two
  // anchors fix all four; a page scanned askew is straightened, not only moved.
  const int n = static_cast<int>(anchors.size());
  cv::Mat a = cv::Mat::zeros(2 * n, 4, CV_64F);
  cv::Mat b(2 * n, 1, CV_64F);
  for (int k = 0; k < n; ++k) {
    const cv::Point2d found = Centre(anchors[k].rcFound);
    const cv::Point2d model = Centre(anchors[k].rcTemplate);
    double *rowX = a.ptr<double>(2 * k);
    double *rowY = a.ptr<double>(2 * k + 1);
    rowX[0] = found.x, rowX[1] = -found.y, rowX[2] = 1.0;
    rowY[0] = found.y, rowY[1] = found.x, rowY[3] = 1.0;
    b.at<double>(2 * k) = model.x;
    b.at<double>(2 * k + 1) = model.y;
  }
  cv::Mat solution;
  if (!cv::solve(a, b, solution, cv::DECOMP_SVD))
    return std::nullopt;
  const double c = solution.at<double>(0);
  const double s = solution.at<double>(1);
  // A page is never turned a quarter or more here: the attach stage turned it upright.
  if (!std::isfinite(c) || !std::isfinite(s) || c <= std::abs(s))
    return std::nullopt;
  return cv::Mat(
      (cv::Mat_<double>(2, 3) << c, -s, solution.at<double>(2), s, c, solution.at<double>(3)));
}

cv::Mat ShiftByAnchor(const FoundAnchor &anchor) {
  const cv::Point2d model = Centre(anchor.rcTemplate);
  const cv::Point2d found = Centre(anchor.rcFound);
  return (cv::Mat_<double>(2, 3) << 1.0, 0.0, model.x - found.x, 0.0, 1.0, model.y - found.y);
}

cv::Mat TitleShift(const int shift[2]) {
  return (cv::Mat_<double>(2, 3) << 1.0, 0.0, -static_cast<double>(shift[0]), 0.0, 1.0,
          -static_cast<double>(shift[1]));
}

std::optional<cv::Mat> FitAnchorAndTitle(const FoundAnchor &anchor, const TemplateRect &title,
                                         const int shift[2]) {
  if (title.Width() <= 1 || title.Height() <= 1)
    return std::nullopt;
  FoundAnchor placed;
  placed.rcTemplate = title;
  placed.rcFound = {title.left + shift[0], title.top + shift[1], title.right + shift[0],
                    title.bottom + shift[1]};
  const std::optional<cv::Mat> fit = FitTwoAnchors({anchor, placed});
  if (!fit)
    return std::nullopt;
  const double c = fit->at<double>(0, 0);
  const double s = fit->at<double>(1, 0);
  const double turn = std::abs(std::atan2(s, c)) * 180.0 / CV_PI;
  if (turn > kLargestTitleTurnDegrees || std::abs(std::hypot(c, s) - 1.0) > kLargestTitleScale)
    return std::nullopt;
  return fit;
}

RegistrationPlan PlanRegistration(const TemplatePage &page, const cv::Mat &paper,
                                  const int shift[2], PlanVariant variant, bool titlePlaced) {
  RegistrationPlan plan;
  const bool correction = variant == PlanVariant::Correction;
  const GatheredAnchors gathered = GatherTemplateAnchors(page, !correction);
  plan.gathered = gathered.rects.size();
  if (gathered.rects.empty()) {
    // Odd pages are fronts: the attach stage measured where their title landed.
    if (page.m_nPageNum % 2 != 0)
      plan.transform = Affine(TitleShift(shift));
    return plan;
  }

  AnchorSearch search;
  search.Init(paper, BuildTemplateAnchors(gathered.rects, gathered.crops, gathered.wideCrops,
                                          gathered.places));
  if (page.m_bNoAnchor)
    search.LocateAnchorsDirect();
  else
    search.LocateAnchors();
  std::vector<FoundAnchor> found = search.Found();

  if (!correction && found.size() == 4 && page.m_bSubjective && PerspectiveWellPosed(found)) {
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    for (const FoundAnchor &anchor : found) {
      from.emplace_back(Centre(anchor.rcFound));
      to.emplace_back(Centre(anchor.rcTemplate));
    }
    plan.transform = {PageTransform::Kind::Perspective, cv::getPerspectiveTransform(from, to), {}};
    plan.anchors = std::move(found);
    return plan;
  }

  std::vector<FoundAnchor> selected = SelectQuadrantAnchors(found, page.m_bQuadrant, paper.size());
  if (selected.size() >= 3) {
    std::stable_sort(
        selected.begin(), selected.end(),
        [](const FoundAnchor &a, const FoundAnchor &b) { return a.nColumn < b.nColumn; });
    selected = ChooseThreeAnchors(selected);
  }
  if (selected.size() >= 3) {
    const cv::Size size = page.m_nWidth > 0 && page.m_nHeight > 0
                              ? cv::Size(page.m_nWidth, page.m_nHeight)
                              : cv::Size();
    // Collinear anchors give no plane: fall back to the shift of the surest anchor.
    const std::optional<cv::Mat> fit = FitThreeAnchors(selected);
    plan.anchorFit = fit.has_value();
    plan.transform = fit ? Affine(*fit, size) : Affine(ShiftByAnchor(selected.front()));
  } else if (selected.size() == 2) {
    std::stable_sort(selected.begin(), selected.end(),
                     [](const FoundAnchor &a, const FoundAnchor &b) {
                       return a.rcTemplate.top < b.rcTemplate.top;
                     });
    const std::optional<cv::Mat> fit = FitTwoAnchors(selected);
    plan.anchorFit = fit.has_value();
    plan.transform = fit ? Affine(*fit) : Affine(ShiftByAnchor(LeastDisplaced(selected)));
  } else if (selected.size() == 1) {
    // One anchor fixes no turn: a skewed page is straightened through the title as well.
    std::optional<cv::Mat> fit;
    if (titlePlaced && !correction)
      fit = FitAnchorAndTitle(selected.front(), page.m_rcPageId, shift);
    plan.transform = Affine(fit ? *fit : ShiftByAnchor(selected.front()));
  } else {
    plan.transform = Affine(TitleShift(shift));
  }
  plan.anchors = std::move(selected);
  return plan;
}

int PageCode(bool folded, std::size_t used, std::size_t gathered) {
  if (folded)
    return RECOG_ERR_DOG_EAR;
  return used >= 3 || used == gathered ? 0 : RECOG_PAGE_NO_ANCHOR;
}

int PrintCheckedCode(const TemplatePage &page, const cv::Mat &matched, std::size_t anchorsUsed,
                     int code) {
  // Anchors that fit say nothing of a sheet of another layout with the same header: its boxes
  // must be where the template prints them as well.
  if (code != 0)
    return code;
  if (!page.m_vecPrintProbes.empty()) {
    const PrintFinding finding = FindPrint(matched, page.m_vecPrintProbes);
    if (PrintMissing(finding)) {
      GetLogger()->warn("page {}: {} of {} printed boxes are not where the template puts them",
                        page.m_nPageNum, finding.nMissing, finding.nProbes);
      return RECOG_PAGE_NO_ANCHOR;
    }
  }
  // A few boxes can land on another page's print (the back's elective boxes on another
  // layout's front): the page's titles, labels and frames must be there too. Only a page placed
  // by two anchors or more is placed closely enough away from them to tell.
  if (anchorsUsed < kLeastAnchorsForPagePrint || page.m_vecPagePrintProbes.empty())
    return code;
  const PrintFinding finding = FindPrint(matched, page.m_vecPagePrintProbes, kPagePrintShift);
  if (!PagePrintMissing(finding))
    return code;
  GetLogger()->warn("page {}: {} of {} parts of its other print are not where the template puts "
                    "them",
                    page.m_nPageNum, finding.nMissing, finding.nProbes);
  return RECOG_PAGE_NO_ANCHOR;
}

void ApplyTransform(const PageTransform &transform, const cv::Mat &source, cv::Mat &target) {
  const cv::Size size = transform.size.empty() ? source.size() : transform.size;
  switch (transform.kind) {
  case PageTransform::Kind::Copy:
    source.copyTo(target);
    break;
  case PageTransform::Kind::Affine:
    WarpGreyAffine(source, target, transform.matrix, size, kWhiteBorder);
    break;
  case PageTransform::Kind::Perspective:
    cv::warpPerspective(source, target, transform.matrix, size, cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, kWhiteBorder);
    break;
  }
}

void DrawAnchorOutlines(const std::vector<FoundAnchor> &anchors, bool noAnchorMode,
                        cv::Mat &target) {
  // Where the anchors must lie once the page is registered.
  const cv::Scalar colour = noAnchorMode ? cv::Scalar(0, 0, 0) : cv::Scalar(255, 0, 255);
  for (const FoundAnchor &anchor : anchors) {
    const TemplateRect &rect = anchor.rcTemplate;
    cv::rectangle(target, cv::Rect(rect.left, rect.top, rect.Width(), rect.Height()), colour, 2,
                  cv::LINE_8, 0);
  }
}

void RegistrationContext::Init(const TemplatePage &templatePage, cv::Mat *paper, cv::Mat *matched,
                               cv::Mat *output) {
  m_page = &templatePage;
  m_paperImage = paper;
  m_matchedImage = matched;
  m_outImage = output;
  m_colorPaper = m_colorMatched = m_colorOutput = nullptr;
  m_titlePlaced = false;
}

void RegistrationContext::Release() {
  m_page = nullptr;
  m_paperImage = m_matchedImage = m_outImage = nullptr;
  m_colorPaper = m_colorMatched = m_colorOutput = nullptr;
  m_titlePlaced = false;
}

int RegistrationContext::RegisterPage(const int shift[2]) { return Register(shift, false); }

int RegistrationContext::RegisterPageColor(const int shift[2]) { return Register(shift, true); }

int RegistrationContext::Register(const int shift[2], bool colour) {
  if (!m_page || !m_paperImage || m_paperImage->empty() || !m_matchedImage || !m_outImage)
    return -1;
  const bool folded = HasFoldedCorner(*m_paperImage);
  const RegistrationPlan plan =
      PlanRegistration(*m_page, *m_paperImage, shift, PlanVariant::Standard, m_titlePlaced);

  ApplyTransform(plan.transform, *m_paperImage, *m_matchedImage);
  MakeOutputImage(*m_matchedImage, plan.anchors, m_page->m_bNoAnchor, *m_outImage);
  if (colour && m_colorPaper && m_colorMatched && !m_colorPaper->empty()) {
    // A copied page keeps the colour copy the attach stage made.
    if (plan.transform.kind != PageTransform::Kind::Copy)
      ApplyTransform(plan.transform, *m_colorPaper, *m_colorMatched);
    if (m_colorOutput)
      MakeOutputImage(*m_colorMatched, plan.anchors, m_page->m_bNoAnchor, *m_colorOutput);
  }
  // Read without the folds and lines across the page; the output keeps them as scanned.
  RemoveLinesAcross(*m_matchedImage, PlacedOutline(plan.transform, m_paperImage->size()));
  return PrintCheckedCode(*m_page, *m_matchedImage, plan.anchors.size(),
                          PageCode(folded, plan.anchors.size(), plan.gathered));
}

} // namespace quillon
