#include <quillon/anchor_search.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <opencv2/imgproc.hpp>

#include <quillon/anchor_correlation.h>
#include <quillon/image_region.h>

namespace quillon {

namespace {

// Anchors further apart than this many anchor sizes start a new row or column.
constexpr long long kGridSpacing = 5;
// Candidate windows reach this many anchor sizes past the anchor.
constexpr int kSearchReach = 5;
constexpr int kSmallestContour = 10;
constexpr double kSureMatch = 0.95;
constexpr double kFairMatch = 0.7;
// A crop whose greys vary less than this (a solid mark, with a scanner's noise) has no pattern
// for a correlation to place; print with paper around it varies by far more.
constexpr double kLeastPatternDeviation = 16.0;

template <typename Key>
std::vector<std::vector<TemplateAnchor>> SplitRuns(std::vector<TemplateAnchor> &anchors, Key key,
                                                   long long spacing) {
  std::stable_sort(
      anchors.begin(), anchors.end(),
      [&](const TemplateAnchor &a, const TemplateAnchor &b) { return key(a) < key(b); });
  std::vector<std::vector<TemplateAnchor>> runs;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (i == 0 ||
        std::llabs(static_cast<long long>(key(anchors[i])) - key(anchors[i - 1])) > spacing)
      runs.emplace_back();
    runs.back().push_back(anchors[i]);
  }
  return runs;
}

int EndFlag(std::size_t k, std::size_t count) { return k == 0 || k + 1 == count ? 2 : 1; }

void CollectCandidates(const cv::Mat &edges, const cv::Point &offset, float ratio, double area,
                       std::vector<cv::Rect> &candidates) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  const float fArea = static_cast<float>(area);
  for (const std::vector<cv::Point> &contour : contours) {
    const cv::Rect box = cv::boundingRect(contour);
    if (box.width < kSmallestContour || box.height < kSmallestContour)
      continue;
    const float boxRatio = static_cast<float>(box.width) / static_cast<float>(box.height);
    if (boxRatio < ratio - 0.3f || boxRatio > ratio + 0.4f)
      continue;
    const float boxArea = static_cast<float>(box.width) * static_cast<float>(box.height);
    if (boxArea < 0.7f * fArea || boxArea > 1.35f * fArea)
      continue;
    const cv::Rect candidate(offset.x + box.x, offset.y + box.y, box.width + 1, box.height + 1);
    const bool duplicate =
        std::any_of(candidates.begin(), candidates.end(), [&](const cv::Rect &known) {
          return std::abs(known.x - candidate.x) < 3 && std::abs(known.y - candidate.y) < 3 &&
                 std::abs(known.width - candidate.width) < 5 &&
                 std::abs(known.height - candidate.height) < 5;
        });
    if (!duplicate)
      candidates.push_back(candidate);
  }
}

bool Scorable(const cv::Mat &window, const cv::Mat &crop) {
  return !crop.empty() && window.rows >= crop.rows && window.cols >= crop.cols;
}

// Best normalised correlation of the crop inside the window; false when it cannot be scored.
bool BestMatch(const cv::Mat &window, const cv::Mat &crop, double &score, cv::Point &location) {
  if (!Scorable(window, crop))
    return false;
  try {
    cv::Mat result;
    cv::matchTemplate(window, crop, result, cv::TM_CCOEFF_NORMED);
    cv::minMaxLoc(result, nullptr, &score, nullptr, &location);
    return true;
  } catch (const cv::Exception &) {
    return false;
  }
}

// Whether a crop varies enough for a normalised correlation to place it.
bool HasPattern(const cv::Mat &crop) {
  if (crop.empty())
    return true; // nothing to find either way; the match refuses it
  cv::Scalar mean;
  cv::Scalar deviation;
  cv::meanStdDev(crop, mean, deviation);
  return deviation[0] >= kLeastPatternDeviation;
}

int CornerDistance(const TemplateRect &anchor, const cv::Rect &rect) {
  return std::abs(anchor.top - rect.y) + std::abs(anchor.left - rect.x);
}

} // namespace

// The scoring window of a candidate: from the candidate's side or corner that the place names,
// about 1.2 wide-crop sizes inward.
cv::Rect ScoringWindow(const cv::Rect &candidate, int place, const cv::Size &wide) {
  const int cl = candidate.x;
  const int ct = candidate.y;
  const int cr = candidate.x + candidate.width - 1;
  const int cb = candidate.y + candidate.height - 1;
  int mx = static_cast<int>(std::trunc(wide.width * 1.2 / 3));
  int my = static_cast<int>(std::trunc(wide.height * 1.2 / 3));
  if (place == 0) {
    mx = static_cast<int>(std::trunc((wide.width - candidate.width) * 0.6));
    my = static_cast<int>(std::trunc((wide.height - candidate.height) * 0.6));
  }
  int left = cl, right = cr, top = ct, bottom = cb;
  switch (place) {
  case 0:
    left = cl - mx, right = cr + mx, top = ct - my, bottom = cb + my;
    break;
  case 1:
    left = cl, right = cl + 3 * mx, top = ct - my, bottom = cb + my;
    break;
  case 2:
    left = cl, right = cl + 3 * mx, top = ct, bottom = ct + 3 * my;
    break;
  case 3:
    left = cl - mx, right = cr + mx, top = ct, bottom = ct + 3 * my;
    break;
  case 4:
    left = cr - 3 * mx, right = cr, top = ct, bottom = ct + 3 * my;
    break;
  case 5:
    left = cr - 3 * mx, right = cr, top = ct - my, bottom = cb + my;
    break;
  case 6:
    left = cr - 3 * mx, right = cr, top = cb - 3 * my, bottom = cb;
    break;
  case 7:
    left = cl - mx, right = cr + mx, top = cb - 3 * my, bottom = cb;
    break;
  case 8:
    left = cl, right = cl + 3 * mx, top = cb - 3 * my, bottom = cb;
    break;
  default:
    break;
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

// The window's pixels, with paper grey (the median of the part on the page) where it reaches
// past the page's edge. Moving such a window into the page instead would shift the anchor's
// surroundings against the wide crop's, and an anchor near the edge would not be recognised.
cv::Mat WindowOnPaper(const cv::Mat &page, const cv::Rect &window) {
  const cv::Rect inside = window & cv::Rect(0, 0, page.cols, page.rows);
  if (inside == window || inside.empty() || page.type() != CV_8UC1)
    return CopyRegion(page, window);
  const cv::Mat part = page(inside);
  std::array<int, 256> counts{};
  for (int y = 0; y < part.rows; ++y) {
    const unsigned char *row = part.ptr<unsigned char>(y);
    for (int x = 0; x < part.cols; ++x)
      ++counts[row[x]];
  }
  const long long half = (static_cast<long long>(part.total()) + 1) / 2;
  long long seen = 0;
  int median = 0;
  while (median < 255 && (seen += counts[median]) < half)
    ++median;
  cv::Mat filled(window.size(), page.type(), cv::Scalar::all(median));
  part.copyTo(filled(cv::Rect(inside.tl() - window.tl(), inside.size())));
  return filled;
}

std::vector<TemplateAnchor> BuildTemplateAnchors(const std::vector<TemplateRect> &rects,
                                                 const std::vector<cv::Mat> &crops,
                                                 const std::vector<cv::Mat> &wideCrops,
                                                 const std::vector<int> &places) {
  std::vector<TemplateAnchor> anchors;
  anchors.reserve(rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i) {
    TemplateAnchor anchor;
    anchor.rect = rects[i];
    if (i < crops.size())
      anchor.crop = crops[i];
    if (i < wideCrops.size())
      anchor.wideCrop = wideCrops[i];
    if (!wideCrops.empty() && i < places.size())
      anchor.nPlace = places[i];
    anchors.push_back(anchor);
  }
  OrderTemplateAnchors(anchors);
  return anchors;
}

void OrderTemplateAnchors(std::vector<TemplateAnchor> &anchors) {
  if (anchors.empty())
    return;
  const long long rowSpacing = kGridSpacing * anchors.front().rect.Height();
  auto rows = SplitRuns(
      anchors, [](const TemplateAnchor &a) { return a.rect.top; }, rowSpacing);
  anchors.clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::stable_sort(
        rows[r].begin(), rows[r].end(),
        [](const TemplateAnchor &a, const TemplateAnchor &b) { return a.rect.left < b.rect.left; });
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      rows[r][k].nRowEnd = EndFlag(k, rows[r].size());
      rows[r][k].nRow = static_cast<int>(r);
      anchors.push_back(rows[r][k]);
    }
  }

  const long long columnSpacing = kGridSpacing * anchors.front().rect.Width();
  auto columns = SplitRuns(
      anchors, [](const TemplateAnchor &a) { return a.rect.left; }, columnSpacing);
  anchors.clear();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::stable_sort(
        columns[c].begin(), columns[c].end(),
        [](const TemplateAnchor &a, const TemplateAnchor &b) { return a.rect.top < b.rect.top; });
    for (std::size_t k = 0; k < columns[c].size(); ++k) {
      TemplateAnchor &anchor = columns[c][k];
      anchor.nColumnEnd = EndFlag(k, columns[c].size());
      anchor.nColumn = static_cast<int>(c);
      anchor.nCorner = std::min(anchor.nColumnEnd, anchor.nRowEnd);
      anchors.push_back(anchor);
    }
  }
  std::stable_sort(
      anchors.begin(), anchors.end(),
      [](const TemplateAnchor &a, const TemplateAnchor &b) { return a.nCorner > b.nCorner; });
}

FoundAnchor MakeFoundAnchor(const TemplateAnchor &anchor, const cv::Rect &found) {
  FoundAnchor record;
  record.rcTemplate = anchor.rect;
  record.rcFound = {found.x, found.y, found.x + found.width - 1, found.y + found.height - 1};
  record.nCorner = anchor.nCorner;
  record.nColumn = anchor.nColumn;
  record.nRow = anchor.nRow;
  return record;
}

void AnchorSearch::Init(const cv::Mat &paper, const std::vector<TemplateAnchor> &anchors) {
  m_vecAnchors = anchors;
  m_vecFound.clear();
  // The search only reads the page, so it shares the pixels instead of copying the page.
  m_work = paper;
}

int AnchorSearch::LocateAnchors() {
  int result = 0;
  for (std::size_t i = 0; i < m_vecAnchors.size(); ++i) {
    std::vector<cv::Rect> candidates;
    FindAnchors(i, candidates);
    cv::Rect best(0, 0, 0, 0);
    result = VerifyAnchorCandidates(i, candidates, best);
    if (result == 1)
      m_vecFound.push_back(MakeFoundAnchor(m_vecAnchors[i], best));
  }
  return result;
}

int AnchorSearch::LocateAnchorsDirect() {
  int result = 0;
  for (std::size_t i = 0; i < m_vecAnchors.size(); ++i) {
    cv::Rect found(0, 0, 0, 0);
    if (HasPattern(m_vecAnchors[i].crop)) {
      result = MatchAnchorTemplate(i, found);
    } else {
      // A solid mark has nothing to correlate: every patch of bare paper matches its crop in
      // full. It is found by its outline, as in the mark mode.
      std::vector<cv::Rect> candidates;
      FindAnchors(i, candidates);
      result = VerifyAnchorCandidates(i, candidates, found);
    }
    if (result == 1)
      m_vecFound.push_back(MakeFoundAnchor(m_vecAnchors[i], found));
  }
  return result;
}

int AnchorSearch::FindAnchors(std::size_t index, std::vector<cv::Rect> &candidates) const {
  const TemplateAnchor &anchor = m_vecAnchors.at(index);
  const TemplateRect &rc = anchor.rect;
  const int w = rc.Width();
  const int h = rc.Height();
  // Without the template's view of the anchor (cache cleared) nothing could be verified.
  if (w <= 0 || h <= 0 || anchor.wideCrop.empty() || m_work.empty())
    return 0;
  const float ratio = static_cast<float>(static_cast<double>(w) / h);
  const double area = static_cast<double>(w) * h;
  const double mean = cv::mean(anchor.wideCrop)[0];

  // From the page edge nearest the anchor to five anchor sizes past it, inside the page.
  const int W = m_work.cols;
  const int H = m_work.rows;
  const bool leftHalf = rc.right < (W - 1) / 2;
  const bool topHalf = rc.bottom < (H - 1) / 2;
  const long long x0 = leftHalf ? 0 : rc.left - static_cast<long long>(kSearchReach) * w;
  const long long x1 = leftHalf ? rc.right + static_cast<long long>(kSearchReach) * w : W - 1;
  const long long y0 = topHalf ? 0 : rc.top - static_cast<long long>(kSearchReach) * h;
  const long long y1 = topHalf ? rc.bottom + static_cast<long long>(kSearchReach) * h : H - 1;
  const long long left = std::max(0LL, x0);
  const long long top = std::max(0LL, y0);
  const long long right = std::min<long long>(W - 1, x1);
  const long long bottom = std::min<long long>(H - 1, y1);
  if (right < left || bottom < top)
    return 0;
  const cv::Rect window(static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1));
  cv::Mat region = CopyRegion(m_work, window);

  cv::Mat blurred;
  cv::GaussianBlur(region, blurred, cv::Size(3, 3), 0, 0);
  cv::Mat edges;
  cv::Canny(region, edges, 100, 150, 3, false);
  CollectCandidates(edges, window.tl(), ratio, area, candidates);

  cv::threshold(blurred, region, mean > 220 ? mean - 18 : mean, 255, cv::THRESH_BINARY);
  cv::Canny(region, edges, 100, 150, 3, false);
  CollectCandidates(edges, window.tl(), ratio, area, candidates);

  for (const cv::Size element : {cv::Size(3, 20), cv::Size(20, 3)})
    cv::morphologyEx(region, region, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, element), cv::Point(-1, -1), 1,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::Canny(region, edges, 100, 150, 3, false);
  CollectCandidates(edges, window.tl(), ratio, area, candidates);
  return 0;
}

namespace {

// A candidate's score, and how far it may lie from the image library's (0 for its own).
struct CandidateScore {
  bool scored = false;
  double score = 0.0;
  double margin = 0.0;
};

// Every decision of the verification falls the same way on the image library's scores: each
// score lies clear of both thresholds, and fair scores that are compared lie clear of each
// other.
bool DecisionsClear(const std::vector<CandidateScore> &scores) {
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const CandidateScore &a = scores[i];
    if (!a.scored)
      continue;
    if (std::abs(a.score - kFairMatch) <= a.margin || std::abs(a.score - kSureMatch) <= a.margin)
      return false;
    if (a.score < kFairMatch || a.score > kSureMatch)
      continue;
    for (std::size_t j = i + 1; j < scores.size(); ++j) {
      const CandidateScore &b = scores[j];
      if (b.scored && b.score > kFairMatch && b.score < kSureMatch &&
          std::abs(a.score - b.score) <= a.margin + b.margin)
        return false;
    }
  }
  return true;
}

} // namespace

int AnchorSearch::VerifyAnchorCandidates(std::size_t index, const std::vector<cv::Rect> &candidates,
                                         cv::Rect &best) const {
  const TemplateAnchor &anchor = m_vecAnchors.at(index);
  std::vector<cv::Mat> windows;
  windows.reserve(candidates.size());
  for (const cv::Rect &candidate : candidates) {
    cv::Mat window =
        WindowOnPaper(m_work, ScoringWindow(candidate, anchor.nPlace, anchor.wideCrop.size()));
    // A window smaller than the crop is not scored.
    if (!Scorable(window, anchor.wideCrop))
      window = cv::Mat();
    windows.push_back(window);
  }
  // Direct sums first; where a decision could fall otherwise on the image library's own
  // scores, every candidate is scored by the library.
  std::vector<CandidateScore> scores(candidates.size());
  bool direct = true;
  for (std::size_t k = 0; k < candidates.size() && direct; ++k) {
    if (windows[k].empty())
      continue;
    const std::optional<CorrelationPeak> peak = DirectCorrelationPeak(windows[k], anchor.wideCrop);
    direct = peak.has_value();
    if (peak)
      scores[k] = {true, peak->score, peak->margin};
  }
  if (!direct || !DecisionsClear(scores))
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      cv::Point location;
      scores[k] = {};
      if (!windows[k].empty())
        scores[k].scored = BestMatch(windows[k], anchor.wideCrop, scores[k].score, location);
    }

  double bestScore = 0.0;
  int result = -1;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (!scores[k].scored)
      continue;
    const cv::Rect &candidate = candidates[k];
    const double score = scores[k].score;
    bool accept = false;
    if (score > kSureMatch)
      accept = CornerDistance(anchor.rect, candidate) < CornerDistance(anchor.rect, best);
    else
      accept = score > kFairMatch && score > bestScore;
    if (accept) {
      best = candidate;
      bestScore = score;
      result = 1;
    }
  }
  return result;
}

int AnchorSearch::MatchAnchorTemplate(std::size_t index, cv::Rect &found) const {
  const TemplateAnchor &anchor = m_vecAnchors.at(index);
  const TemplateRect &rc = anchor.rect;
  if (anchor.crop.empty() || m_work.empty())
    return -1;
  const long long dx = static_cast<long long>(std::trunc(anchor.crop.cols * 1.2));
  const long long dy = static_cast<long long>(std::trunc(anchor.crop.rows * 1.2));
  const long long left = std::max(0LL, rc.left - dx);
  const long long top = std::max(0LL, rc.top - dy);
  const long long right = std::min<long long>(m_work.cols - 1, rc.right + dx);
  const long long bottom = std::min<long long>(m_work.rows - 1, rc.bottom + dy);
  if (right < left || bottom < top)
    return -1;
  const cv::Rect window(static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1));
  double score = 0.0;
  cv::Point location;
  if (!BestMatch(CopyRegion(m_work, window), anchor.crop, score, location) || score <= kFairMatch)
    return -1;
  // The match is the crop's size: a found centre anywhere else would shift the page.
  found =
      cv::Rect(window.x + location.x, window.y + location.y, anchor.crop.cols, anchor.crop.rows);
  return 1;
}

} // namespace quillon
