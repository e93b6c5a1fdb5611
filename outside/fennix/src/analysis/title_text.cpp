#include "fennix/title_text.h"

#include <algorithm>
#include <string_view>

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
