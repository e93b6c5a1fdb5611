// Box measuring on generated scans gives exactly what the straightforward loops gave: the
// snapped box, the local paper grey and the half-open mean of boxes of every size all over
// the page, on its edges and past them, on white and on darker paper.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "generated_template.h"
#include "sheetgen/sheet.h"
#include <quillon/option_measure.h>

namespace {

using quillon::TemplateRect;

// The measuring as first written, kept as the reference.
namespace reference {

// Tries each start from 0 to size - width - 1 and keeps the one whose `width` counts add up
// highest. Equal sums go to the start nearer `preferred`, and at equal distance the smaller one
// stays. A width of zero or less sums nothing, so every start ties at 0 and the distance alone
// decides.
int BestWindow(const std::vector<int> &counts, int width, int preferred) {
  const int last = static_cast<int>(counts.size()) - width - 1;
  int best = 0;
  // Starting below zero lets offset 0 win even when its window holds no dark pixels.
  long long bestSum = -1;
  for (int offset = 0; offset <= last; ++offset) {
    long long sum = 0;
    for (int k = offset; k < offset + width; ++k)
      sum += counts[k];
    if (sum > bestSum ||
        (sum == bestSum && std::abs(offset - preferred) < std::abs(best - preferred))) {
      bestSum = sum;
      best = offset;
    }
  }
  return best;
}

// The corners are inclusive, so an inverted box fails even when it lies within the page.
bool InsideImage(const cv::Mat &image, int left, int top, int right, int bottom) {
  return left >= 0 && top >= 0 && right <= image.cols - 1 && bottom <= image.rows - 1 &&
         left <= right && top <= bottom;
}

double LocalPaperGrey(const cv::Mat &image, const TemplateRect &box) {
  const int w = box.right - box.left + 1;
  const int h = box.bottom - box.top + 1;
  // The box and one box size of surroundings on each side, clipped to the page.
  const cv::Rect around =
      cv::Rect(box.left - w, box.top - h, 3 * w, 3 * h) & cv::Rect(0, 0, image.cols, image.rows);
  if (w <= 0 || h <= 0 || around.empty())
    return quillon::kNoPixelsGrey;
  // Bins of four greys, filled from every second pixel of every second row. Grey 228 falls in bin
  // 57, which is reported as its middle, 57 * 4 + 2 = 230. Of equally full bins the darkest wins.
  std::array<int, 64> counts{};
  for (int y = around.y; y < around.y + around.height; y += 2) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    for (int x = around.x; x < around.x + around.width; x += 2)
      ++counts[row[x] >> 2];
  }
  const auto peak = std::max_element(counts.begin(), counts.end()) - counts.begin();
  return static_cast<double>(peak * 4 + 2);
}

// Moves the box by up to `a` columns, then up to `b` rows, to where it covers the most dark
// pixels. The result is w by h pixels, one less each way than the inclusive box passed in.
TemplateRect SnapBox(const cv::Mat &image, const TemplateRect &box, int a, int b) {
  a = std::max(a, 0);
  b = std::max(b, 0);
  const int w = box.right - box.left;
  const int h = box.bottom - box.top;
  TemplateRect snapped = box;
  // For a box from 10 to 40 with a = 5, the strip is columns 5 to 45 and w is 30. BestWindow then
  // tries starts 0 to 10 around the preferred 5, so the left edge may land anywhere from 5 to 15.
  const int x0 = std::max(box.left - a, 0);
  const int x1 = std::min(image.cols - 1, box.right + a);
  if (!reference::InsideImage(image, x0, box.top, x1, box.bottom))
    return snapped;
  const int dark =
      std::min(quillon::kSnapDarkGrey,
               static_cast<int>(reference::LocalPaperGrey(image, box)) - quillon::kInkBelowPaper);
  std::vector<int> columns(x1 - x0 + 1, 0);
  for (int y = box.top; y <= box.bottom; ++y) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    for (int x = x0; x <= x1; ++x)
      columns[x - x0] += row[x] <= dark ? 1 : 0;
  }
  const int left = x0 + reference::BestWindow(columns, w, box.left - x0);
  snapped.left = left;
  snapped.right = left + w - 1;
  const int y0 = std::max(box.top - b, 0);
  const int y1 = std::min(image.rows - 1, box.bottom + b);
  // The rows are counted over the columns just chosen, so this step has to come second. When it
  // can't run, the horizontal move is still returned.
  if (!reference::InsideImage(image, left, y0, left + w - 1, y1))
    return snapped;
  std::vector<int> rows(y1 - y0 + 1, 0);
  for (int y = y0; y <= y1; ++y) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    for (int x = left; x < left + w; ++x)
      rows[y - y0] += row[x] <= dark ? 1 : 0;
  }
  const int top = y0 + reference::BestWindow(rows, h, box.top - y0);
  snapped.top = top;
  snapped.bottom = top + h - 1;
  return snapped;
}

// The sum leaves out the right column and bottom row, but the divisor counts them. A 31 by 21 box
// on even grey 200 gives 200 * 600 / 651, about 184.3. Parts past the page add nothing and lower
// the mean further.
double HalfOpenMeanGrey(const cv::Mat &image, const TemplateRect &box) {
  const double area = static_cast<double>(box.right - box.left + 1) * (box.bottom - box.top + 1);
  if (area <= 0)
    return 0.0;
  const int left = std::max(box.left, 0);
  const int top = std::max(box.top, 0);
  const int right = std::min(box.right, image.cols);
  const int bottom = std::min(box.bottom, image.rows);
  if (right <= left || bottom <= top)
    return 0.0;
  return cv::sum(image(cv::Rect(left, top, right - left, bottom - top)))[0] / area;
}

} // namespace reference

// Grey pages to measure on: a hard scan's pages, a filled-in page, and that page on darker
// paper that falls off towards one side.
std::vector<cv::Mat> Pages() {
  const GeneratedTemplate generated("a4-200");
  const sheetgen::GeneratedSheet sheet =
      sheetgen::MakeSheet(generated.sheet, generated.blank, *sheetgen::FindProfile("hard"), 17, 2);
  std::vector<cv::Mat> pages;
  for (const cv::Mat &page : {sheet.scans[0], sheet.scans[1], sheet.printed[0]}) {
    // A fresh image per page: one reused across the loop would let pages of equal size share
    // pixels.
    cv::Mat grey;
    cv::cvtColor(page, grey, page.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    pages.push_back(grey);
  }
  // Made from the last page pushed, the filled-in one. The factor falls from 0.88 at the left to
  // nearly 0.78 at the right, so grey 200 becomes 176 there and about 156 here.
  cv::Mat darker(pages.back().size(), CV_8UC1);
  for (int y = 0; y < darker.rows; ++y)
    for (int x = 0; x < darker.cols; ++x)
      darker.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(
          pages.back().at<unsigned char>(y, x) * (0.88 - 0.1 * x / darker.cols));
  pages.push_back(darker);
  return pages;
}

TEST(OptionMeasureTest, MeasuresLikeTheStraightforwardLoops) {
  const std::vector<cv::Mat> pages = Pages();
  // {width, height} with inclusive corners; the last ones are a single pixel, a line and an
  // inverted box.
  const std::array<std::array<int, 2>, 8> sizes = {
      {{30, 20}, {46, 28}, {12, 9}, {61, 17}, {4, 40}, {0, 0}, {25, 0}, {-6, 10}}};
  // With zero margins BestWindow has a single start to choose from.
  const std::array<std::array<int, 2>, 3> margins = {{{5, 4}, {20, 8}, {0, 0}}};
  long long compared = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const cv::Mat &page = pages[p];
    for (const auto &[w, h] : sizes)
      for (int top = -h - 3; top < page.rows + 3; top += 53)
        for (int left = -w - 3; left < page.cols + 3; left += 41) {
          // Also boxes flush with the far edges.
          for (const TemplateRect &box :
               {TemplateRect{left, top, left + w, top + h},
                TemplateRect{page.cols - 1 - w, top, page.cols - 1, top + h},
                TemplateRect{left, page.rows - 1 - h, left + w, page.rows - 1}}) {
            SCOPED_TRACE(::testing::Message() << "page " << p << " box " << box.left << ","
                                              << box.top << "," << box.right << "," << box.bottom);
            ASSERT_EQ(quillon::LocalPaperGrey(page, box), reference::LocalPaperGrey(page, box));
            ASSERT_EQ(quillon::HalfOpenMeanGrey(page, box), reference::HalfOpenMeanGrey(page, box));
            for (const auto &[a, b] : margins) {
              TemplateRect snapped;
              quillon::SnapBox(page, box, snapped, a, b);
              ASSERT_EQ(snapped, reference::SnapBox(page, box, a, b))
                  << "margins " << a << "," << b;
            }
            ++compared;
          }
        }
  }
  // Counts boxes, not margins, and keeps the test from passing when the loops had little or
  // nothing to compare.
  EXPECT_GT(compared, 100000);
}

} // namespace
