#include <quillon/scan_check.h>

#include <algorithm>
#include <array>

#include <opencv2/imgproc.hpp>

namespace quillon {

namespace {

// Grey levels: print or pencil is darker than kInk, or lies kPrintContrast or more below the
// page's paper, however pale a scanner made both. Paper (the commonest grey of a page) is
// lighter than kDarkestPaper even on a scan that lost half its light.
constexpr int kInk = 128;
constexpr int kDarkestPaper = 64;
constexpr int kPrintContrast = 64;
// A page with less print than this share of its pixels (about 800 pixels of an A4 page at
// 200 dpi, half an anchor) has nothing on it; the same share of paper on a black page is noise.
constexpr double kLeastShare = 0.0002;
// Small enough to wipe out re-encoding and scanner noise, large enough to keep what is
// printed on a page apart from the other side's print.
const cv::Size kLikenessSize(96, 128);
// A likeness pixel this much darker or lighter than the other page's holds print or a mark
// that page lacks: re-encoding moves one by about 10 levels, a rescan a pixel askew by about
// 30. More of them than kMostMarkedDifferences make two pages (a speck or a stray mark does
// not); two sheets' fronts differ in a hundred or more.
constexpr int kMarkedDifference = 64;
constexpr int kMostMarkedDifferences = 16;

bool HasPrint(const TemplatePage &page) {
  return !page.m_vecAnchors.empty() || !page.m_vecOptions.empty() ||
         !page.m_vecOptionGroups.empty() || !page.m_vecNumbers.empty() ||
         !page.m_rcPageId.IsZero() || !page.m_rcBarcode.IsZero();
}

// Each pixel of the likeness is the mean of a whole block of the page: the page is cut to a
// whole number of blocks each way, the few rows and columns left over shared out at its edges.
// Blocks of fractional size take the image library's slow path, five times as long.
void ShrinkToLikeness(const cv::Mat &page, cv::Mat &likeness) {
  const int blockWidth = page.cols / kLikenessSize.width;
  const int blockHeight = page.rows / kLikenessSize.height;
  if (blockWidth < 1 || blockHeight < 1) {
    cv::resize(page, likeness, kLikenessSize, 0, 0, cv::INTER_AREA);
    return;
  }
  const int width = blockWidth * kLikenessSize.width;
  const int height = blockHeight * kLikenessSize.height;
  const cv::Rect whole((page.cols - width) / 2, (page.rows - height) / 2, width, height);
  cv::resize(page(whole), likeness, kLikenessSize, 0, 0, cv::INTER_AREA);
}

} // namespace

cv::Mat PageLikenessOf(const cv::Mat &page) {
  cv::Mat likeness;
  if (!page.empty())
    ShrinkToLikeness(page, likeness);
  return likeness;
}

double LikenessDifference(const cv::Mat &first, const cv::Mat &second) {
  if (first.empty() || first.size() != second.size() || first.type() != second.type())
    return 255.0;
  cv::Mat difference;
  cv::absdiff(first, second, difference);
  return cv::sum(difference)[0] / static_cast<double>(first.total());
}

PageLikeness ComparePages(const cv::Mat &first, const cv::Mat &second) {
  PageLikeness likeness;
  if (first.empty() || second.empty())
    return likeness;
  cv::Mat small[2];
  ShrinkToLikeness(first, small[0]);
  ShrinkToLikeness(second, small[1]);
  cv::Mat difference;
  cv::absdiff(small[0], small[1], difference);
  likeness.dDifference = cv::sum(difference)[0] / kLikenessSize.area();
  likeness.nMarkedDifferences = cv::countNonZero(difference > kMarkedDifference);
  return likeness;
}

bool SamePage(const PageLikeness &likeness) {
  return likeness.dDifference < kSamePageDifference &&
         likeness.nMarkedDifferences <= kMostMarkedDifferences;
}

std::string PaperContentFault(const cv::Mat &grey, const std::vector<TemplatePage> &pages) {
  if (grey.empty())
    return "the scan is empty";
  // Every fourth pixel of every fourth row is plenty to tell.
  std::array<long long, 256> counts{};
  long long seen = 0;
  for (int y = 0; y < grey.rows; y += 4) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    for (int x = 0; x < grey.cols; x += 4) {
      ++seen;
      ++counts[row[x]];
    }
  }
  const double least = kLeastShare * static_cast<double>(seen);
  // Most of a page is paper: its median grey is the paper's.
  int median = 0;
  long long below = counts[0];
  while (2 * below < seen)
    below += counts[++median];
  if (median < kDarkestPaper) {
    long long light = 0;
    for (int g = median + kPrintContrast; g < 256; ++g)
      light += counts[g];
    const std::string grey = " (most of it is grey " + std::to_string(median) + ", paper is " +
                             std::to_string(kDarkestPaper) + " or lighter)";
    if (static_cast<double>(light) < least)
      return "the scan is black: no paper shows on it" + grey;
    return "the scan is dark with light print on it: a page printed white on black, or one "
           "that covers little of the scan" +
           grey;
  }
  long long ink = 0;
  for (int g = 0; g < std::max(kInk, median - kPrintContrast); ++g)
    ink += counts[g];
  const bool printed = !pages.empty() && std::all_of(pages.begin(), pages.end(), HasPrint);
  if (printed && static_cast<double>(ink) < least)
    return "the scan is blank: nothing is printed on it";
  return {};
}

} // namespace quillon
