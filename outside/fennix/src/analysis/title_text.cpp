#include "fennix/title_text.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "fennix/ink.h"
#include "tarnis.h"

namespace fennix {

PageRect TightenToInk(const cv::Mat &grey, const PageRect &rect) {
  const PageRect area = ClipToImage(rect, grey.size());
  if (area.IsEmpty())
    return area;
  const cv::Mat crop = grey(ToCvRect(area));
  const cv::Mat ink = InkMask(crop, InkThreshold(crop));
  const cv::Rect bounds = cv::boundingRect(ink);
  if (bounds.empty())
    return {0, 0, -1, -1};
  const PageRect tight = {area.left + bounds.x, area.top + bounds.y,
                          area.left + bounds.x + bounds.width - 1,
                          area.top + bounds.y + bounds.height - 1};
  const PageRect margin = Grow(tight, 4);
  return {std::max(margin.left, area.left), std::max(margin.top, area.top),
          std::min(margin.right, area.right), std::min(margin.bottom, area.bottom)};
}

namespace {

// Runs of rows (or columns, with byColumns) holding ink, as their thicknesses.
std::vector<int> InkRuns(const cv::Mat &ink, bool byColumns) {
  cv::Mat profile;
  cv::reduce(ink, profile, byColumns ? 0 : 1, cv::REDUCE_SUM, CV_32S);
  if (byColumns)
    profile = profile.t();
  std::vector<int> runs;
  bool inRun = false;
  for (int i = 0; i < profile.rows; ++i) {
    const bool inked = profile.at<int>(i, 0) > 2 * 255;
    if (inked && !inRun)
      runs.push_back(0);
    if (inked)
      ++runs.back();
    inRun = inked;
  }
  return runs;
}

// The lines the runs across one axis hold: a run thinner than a quarter of a glyph is a speck or
// an underline, one of several glyphs' thickness is lines run together (text turned a little).
int LinesOf(const std::vector<int> &runs, int glyph) {
  int lines = 0;
  for (const int run : runs)
    if (run * 4 >= glyph)
      lines += std::max(1, run / (2 * glyph));
  return lines;
}

} // namespace

TitleInk MeasureTitleInk(const cv::Mat &grey, const PageRect &tight) {
  const PageRect area = ClipToImage(tight, grey.size());
  if (area.IsEmpty())
    return {};
  const cv::Mat crop = grey(ToCvRect(area));
  const cv::Mat ink = InkMask(crop, InkThreshold(crop));
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  labels.release();
  // A glyph's size: the larger side of the pieces that hold half the ink, the largest first
  // (dots, specks and thin strokes weigh little).
  std::vector<std::pair<int, int>> pieces; // larger side, ink
  long long total = 0;
  for (int label = 1; label < count; ++label) {
    const int *s = stats.ptr<int>(label);
    pieces.emplace_back(std::max(s[cv::CC_STAT_WIDTH], s[cv::CC_STAT_HEIGHT]), s[cv::CC_STAT_AREA]);
    total += s[cv::CC_STAT_AREA];
  }
  if (pieces.empty())
    return {};
  std::sort(pieces.begin(), pieces.end(), std::greater<>());
  TitleInk measured;
  long long seen = 0;
  for (const auto &[side, inked] : pieces) {
    measured.glyph = side;
    if ((seen += inked) * 2 >= total)
      break;
  }
  measured.pieces = static_cast<int>(std::count_if(
      pieces.begin(), pieces.end(), [&](const auto &p) { return p.first * 4 >= measured.glyph; }));
  // Lines run along one axis, glyphs line up along the other only in a grid of them: the fewer
  // lines of the two is the title's, whichever way it is printed.
  measured.lines = std::min(LinesOf(InkRuns(ink, false), measured.glyph),
                            LinesOf(InkRuns(ink, true), measured.glyph));
  return measured;
}

bool IsTitleShaped(const PageRect &tight) {
  const long long shorter = std::min(tight.Width(), tight.Height());
  const long long longer = std::max(tight.Width(), tight.Height());
  return shorter >= kMinTitleSide && longer <= kMaxTitleAspect * shorter &&
         shorter * longer <= kMaxTitlePixels;
}

TitleReading ReadTitleText(const cv::Mat &grey, const PageRect &rect) {
  const PageRect tight = TightenToInk(grey, rect);
  if (tight.IsEmpty())
    return {TitleStatus::Read, {}};
  // The reader's time grows with the region: what no line of text can fill is not read.
  if (!IsTitleShaped(tight))
    return {TitleStatus::NotATitle, {}};
  const TitleInk ink = MeasureTitleInk(grey, tight);
  if (ink.lines > kMostTitleLines || ink.pieces > kMostTitlePieces)
    return {TitleStatus::NotATitle, {}};
  if (tarnis::GetLibocr() < 0)
    return {TitleStatus::NoReader, {}};
  std::wstring text;
  if (tarnis::Recognize(grey(ToCvRect(tight)), 0, text) < 0)
    return {TitleStatus::NoReader, {}};
  std::erase_if(text, [](wchar_t c) {
    return std::wstring_view(L" \t\r\n\v\f\u3000").find(c) != std::wstring_view::npos;
  });
  return {TitleStatus::Read, std::move(text)};
}

} // namespace fennix
