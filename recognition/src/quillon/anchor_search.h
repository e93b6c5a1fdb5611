// Finding the template's anchor marks on a page that the attach stage has already turned and
// scaled to the template's size: each anchor is searched in a window around its template place.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <quillon/template_model.h>

namespace quillon {

// One anchor of the template page, with its place in the anchor grid.
struct TemplateAnchor {
  TemplateRect rect;
  int nCorner = 0;    // 2 at an end of both its row and its column, else 1
  int nColumnEnd = 0; // 2 for the first and last of its column, else 1
  int nRowEnd = 0;    // 2 for the first and last of its row, else 1
  int nColumn = 0;    // columns numbered from the left
  int nRow = 0;       // rows numbered from the top
  cv::Mat crop;       // the template's pixels of the anchor (shared, not copied)
  cv::Mat wideCrop;   // the anchor with its surroundings
  int nPlace = 0;     // where the anchor lies in its wide crop (AnchorPlace)
};

// One anchor found on the paper.
struct FoundAnchor {
  TemplateRect rcTemplate;
  TemplateRect rcFound;
  int nCorner = 0;
  int nColumn = 0;
  int nRow = 0;
  double dLineDistance = 0.0; // set while choosing three anchors
  double dDisplacement = 0.0; // likewise
};

// Record i takes rect i, crop i (when crops are given), wide crop i and place i (when wide crops
// are given); the list is then ordered by OrderTemplateAnchors.
std::vector<TemplateAnchor> BuildTemplateAnchors(const std::vector<TemplateRect> &rects,
                                                 const std::vector<cv::Mat> &crops,
                                                 const std::vector<cv::Mat> &wideCrops,
                                                 const std::vector<int> &places);

// Numbers rows and columns, sets the end flags and corner class, and leaves the list column
// after column (left to right, top to bottom), corner anchors first.
void OrderTemplateAnchors(std::vector<TemplateAnchor> &anchors);

FoundAnchor MakeFoundAnchor(const TemplateAnchor &anchor, const cv::Rect &found);

// Where a candidate is scored against its anchor's wide crop: from the candidate's side or
// corner that the place names, about 1.2 wide-crop sizes inward.
cv::Rect ScoringWindow(const cv::Rect &candidate, int place, const cv::Size &wide);
// The window's pixels, with paper grey (the median of the part on the page) where it reaches
// past the page's edge.
cv::Mat WindowOnPaper(const cv::Mat &page, const cv::Rect &window);

class AnchorSearch {
public:
  // The paper is only read; it must outlive the search.
  void Init(const cv::Mat &paper, const std::vector<TemplateAnchor> &anchors);

  // Mark mode: contour candidates scored against the wide crops. Returns the last anchor's
  // result (0 without anchors).
  int LocateAnchors();
  // No-anchor mode: template matching of the crops; a crop of a solid mark, which no
  // correlation can place, is searched as in the mark mode.
  int LocateAnchorsDirect();

  // Appends the contour candidates of one anchor; always 0.
  int FindAnchors(std::size_t index, std::vector<cv::Rect> &candidates) const;
  // 1 with best set to the accepted candidate, or -1.
  int VerifyAnchorCandidates(std::size_t index, const std::vector<cv::Rect> &candidates,
                             cv::Rect &best) const;
  // 1 with found set to the crop's rectangle at the match, or -1.
  int MatchAnchorTemplate(std::size_t index, cv::Rect &found) const;

  const std::vector<TemplateAnchor> &Anchors() const { return m_vecAnchors; }
  const std::vector<FoundAnchor> &Found() const { return m_vecFound; }

private:
  std::vector<TemplateAnchor> m_vecAnchors;
  std::vector<FoundAnchor> m_vecFound;
  cv::Mat m_work;
};

} // namespace quillon
