#include <quillon/scan_check.h>

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace quillon {

namespace {

// Grey levels: below kInk is print or pencil, above kPaper is paper.
constexpr int kInk = 128;
constexpr int kPaper = 128;
// A page with less print than this share of its pixels (about 800 pixels of an A4 page at
// 200 dpi, half an anchor) has nothing on it; the same share of paper on a black page is noise.
constexpr double kLeastShare = 0.0002;

bool HasPrint(const TemplatePage &page) {
  return !page.m_vecAnchors.empty() || !page.m_vecOptions.empty() ||
         !page.m_vecOptionGroups.empty() || !page.m_vecNumbers.empty() ||
         !page.m_rcPageId.IsZero() || !page.m_rcBarcode.IsZero();
}

} // namespace

bool IsSameScan(const IMAGE_INFO &first, const IMAGE_INFO &second) {
  if (first.nWidth != second.nWidth || first.nHeight != second.nHeight || !first.pData ||
      !second.pData)
    return false;
  const std::size_t bytes = static_cast<std::size_t>(first.nWidth) * first.nHeight * 4;
  if (static_cast<long long>(bytes) > first.nSize || static_cast<long long>(bytes) > second.nSize)
    return false;
  return first.pData == second.pData || std::memcmp(first.pData, second.pData, bytes) == 0;
}

std::string PaperContentFault(const cv::Mat &grey, const std::vector<TemplatePage> &pages) {
  if (grey.empty())
    return "the scan is empty";
  // Every fourth pixel of every fourth row is plenty to tell.
  long long seen = 0;
  long long ink = 0;
  long long paper = 0;
  for (int y = 0; y < grey.rows; y += 4) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    for (int x = 0; x < grey.cols; x += 4) {
      ++seen;
      ink += row[x] < kInk ? 1 : 0;
      paper += row[x] > kPaper ? 1 : 0;
    }
  }
  const double least = kLeastShare * static_cast<double>(seen);
  if (static_cast<double>(paper) < least)
    return "the scan is black: no paper shows on it";
  const bool printed = !pages.empty() && std::all_of(pages.begin(), pages.end(), HasPrint);
  if (printed && static_cast<double>(ink) < least)
    return "the scan is blank: nothing is printed on it";
  return {};
}

} // namespace quillon
