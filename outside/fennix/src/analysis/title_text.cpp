#include "fennix/title_text.h"

#include <algorithm>
#include <string_view>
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

int PrintedLines(const cv::Mat &grey, const PageRect &tight) {
  const PageRect area = ClipToImage(tight, grey.size());
  if (area.IsEmpty())
    return 0;
  const cv::Mat crop = grey(ToCvRect(area));
  const cv::Mat ink = InkMask(crop, InkThreshold(crop));
  // Lines run along the longer side (a title may be printed top to bottom).
  const bool across = crop.cols >= crop.rows;
  cv::Mat profile;
  cv::reduce(ink, profile, across ? 1 : 0, cv::REDUCE_SUM, CV_32S);
  if (!across)
    profile = profile.t();
  // Runs of rows (or columns) with ink, leaving out those far thinner than the thickest (specks,
  // underlines).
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
  int thickest = 0;
  for (const int run : runs)
    thickest = std::max(thickest, run);
  return static_cast<int>(
      std::count_if(runs.begin(), runs.end(), [&](int run) { return run * 4 >= thickest; }));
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
  if (!IsTitleShaped(tight) || PrintedLines(grey, tight) > kMostTitleLines)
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
