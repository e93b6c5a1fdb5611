/*
 * Finds printed boxes near their template places on a grey page and reduces their pixels to a few
 * greys that can be compared with the paper's. To locate a box, ink is counted per column, a
 * sliding window picks the place across, the same is done per row, and the edges are then
 * tightened against the box's mean. To measure it, the box is clipped to the image and turned into
 * a histogram whose peak is summed. The paper's level comes from coarse tallies of the
 * surroundings, and the ink threshold follows from that level. Box edges are inclusive, and the
 * raw row reads are unchecked, so coordinates must be checked or clipped first.
 */
#include <quillon/option_measure.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace quillon {

namespace {

// Position of the window of `width` entries with the largest sum; windows start at offsets
// 0 ... size - width - 1 (the window touching the last entry is not tried). Of windows with
// equal sums the one nearest `preferred` wins: on paper where nothing counts as ink every
// window ties, and the box stays where the template puts it.
int BestWindow(const std::vector<int> &counts, int width, int preferred) {
  // With 50 entries and a width of 29, last is 20. SnapBox with zero margins passes one entry more
  // than the width, so last is 0 and offset 0 is the sole candidate.
  const int last = static_cast<int>(counts.size()) - width - 1;
  if (last < 0)
    return 0;
  // A box one pixel wide or high arrives here with width 0, because SnapBox passes right - left.
  // The strict comparison keeps the lower of two equally near offsets.
  if (width <= 0) {
    // Empty windows all tie.
    int best = 0;
    for (int offset = 1; offset <= last; ++offset)
      if (std::abs(offset - preferred) < std::abs(best - preferred))
        best = offset;
    return best;
  }
  // The window's sum slides along: one entry comes in, one goes out.
  long long sum = 0;
  for (int k = 0; k < width; ++k)
    sum += counts[k];
  int best = 0;
  long long bestSum = sum;
  for (int offset = 1; offset <= last; ++offset) {
    // At the largest offset the entering index is size - 2, so the read stays in range. For width
    // 3, offset 1 adds entry 3 and drops entry 0.
    sum += counts[offset + width - 1] - counts[offset - 1];
    // With equal sums and preferred 4, offset 5 replaces offset 1 because its distance is 1 rather
    // than 3. At equal distance too, the earlier offset stays.
    if (sum > bestSum ||
        (sum == bestSum && std::abs(offset - preferred) < std::abs(best - preferred))) {
      bestSum = sum;
      best = offset;
    }
  }
  return best;
}

// Pixels at or below dark in each column x0 ... x1 over rows top ... bottom.
std::vector<int> InkPerColumn(const cv::Mat &image, int x0, int x1, int top, int bottom, int dark) {
  // Both ends are inclusive and x0 must not exceed x1 + 1, or the size turns negative. SnapBox
  // makes sure of this with InsideImage before it calls.
  std::vector<int> columns(x1 - x0 + 1, 0);
  const int n = x1 - x0 + 1;
  int *counts = columns.data();
  for (int y = top; y <= bottom; ++y) {
    // Entry k stands for column x0 + k, so a window offset found in the result needs x0 added to
    // become an image column.
    const unsigned char *row = image.ptr<unsigned char>(y) + x0;
    for (int k = 0; k < n; ++k)
      counts[k] += row[k] <= dark ? 1 : 0;
  }
  return columns;
}

// Pixels at or below dark in each row y0 ... y1 over columns left ... right.
std::vector<int> InkPerRow(const cv::Mat &image, int left, int right, int y0, int y1, int dark) {
  std::vector<int> rows(y1 - y0 + 1, 0);
  const int n = right - left + 1;
  for (int y = y0; y <= y1; ++y) {
    const unsigned char *row = image.ptr<unsigned char>(y) + left;
    int count = 0;
    for (int k = 0; k < n; ++k)
      count += row[k] <= dark ? 1 : 0;
    rows[y - y0] = count;
  }
  return rows;
}

// Guards the unchecked row pointers of InkPerColumn and InkPerRow. Corners are inclusive, and an
// inverted range is refused as well.
bool InsideImage(const cv::Mat &image, int left, int top, int right, int bottom) {
  return left >= 0 && top >= 0 && right <= image.cols - 1 && bottom <= image.rows - 1 &&
         left <= right && top <= bottom;
}

// Mean of one column over rows top ... bottom - 1, divided by the box's full height.
double ColumnMean(const cv::Mat &image, int column, int top, int bottom) {
  // Ten rows of grey 200 give 9 * 200 / 10 = 180. The column itself is not checked here;
  // TightenBoxEdges does that before calling.
  double sum = 0.0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.rows); ++y)
    sum += image.at<unsigned char>(y, column);
  return sum / (bottom - top + 1);
}

// The counterpart of ColumnMean: columns left ... right - 1, divided by the full width. The caller
// must have checked the row.
double RowMean(const cv::Mat &image, int row, int left, int right) {
  double sum = 0.0;
  const unsigned char *pixels = image.ptr<unsigned char>(row);
  for (int x = std::max(left, 0); x < std::min(right, image.cols); ++x)
    sum += pixels[x];
  return sum / (right - left + 1);
}

} // namespace

// For an empty image cols - 1 is -1, so every box counts as outside.
bool RectOutsideImage(const cv::Mat &image, const TemplateRect &box) {
  return box.left < 0 || box.top < 0 || box.right > image.cols - 1 || box.bottom > image.rows - 1 ||
         box.right < box.left || box.bottom < box.top;
}

bool RectXywhOutsideImage(const cv::Mat &image, int x, int y, int width, int height) {
  // Summed in 64 bits so that a large x plus width cannot overflow. Both ends are exclusive: x 90
  // and width 10 give 100, which still fits an image of 100 columns.
  const long long right = static_cast<long long>(x) + width;
  const long long bottom = static_cast<long long>(y) + height;
  return x < 0 || y < 0 || x > image.cols - 1 || y > image.rows - 1 || right <= 0 ||
         right - 1 >= image.cols || bottom <= 0 || bottom - 1 >= image.rows;
}

// Each edge is limited on one side alone, so a box lying wholly beyond the image comes out
// inverted: left 120 stays while right becomes 99 in 100 columns. Test the result with
// RectOutsideImage before using it, as MeasureOptionBox does.
bool ClampRectToImage(const cv::Mat &image, TemplateRect &box) {
  const TemplateRect before = box;
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, image.cols - 1);
  box.bottom = std::min(box.bottom, image.rows - 1);
  return box == before;
}

void DrawBox(const cv::Scalar &colour, int thickness, cv::Mat &image, const TemplateRect &box) {
  if (image.empty())
    return;
  cv::rectangle(image,
                cv::Rect(box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1),
                colour, thickness, cv::LINE_8);
}

double HalfOpenMeanGrey(const cv::Mat &image, const TemplateRect &box) {
  // A box inverted in both directions has a positive product here; the test on the clipped edges
  // below catches it.
  const double area = static_cast<double>(box.right - box.left + 1) * (box.bottom - box.top + 1);
  if (area <= 0)
    return 0.0;
  const int left = std::max(box.left, 0);
  const int top = std::max(box.top, 0);
  const int right = std::min(box.right, image.cols); // exclusive
  const int bottom = std::min(box.bottom, image.rows);
  if (right <= left || bottom <= top)
    return 0.0;
  if (image.type() != CV_8UC1)
    return cv::sum(image(cv::Rect(left, top, right - left, bottom - top)))[0] / area;
  // Whole greys add up exactly: the same total as the image library's sum, without its set-up
  // for every small box.
  long long total = 0;
  for (int y = top; y < bottom; ++y) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    int rowTotal = 0;
    for (int x = left; x < right; ++x)
      rowTotal += row[x];
    total += rowTotal;
  }
  // A 10 by 10 box of even grey 200 gives 81 * 200 / 100 = 162, lower than its true mean. Compare
  // the result with figures formed in a similar way, not with MeanGrey.
  return static_cast<double>(total) / area;
}

std::optional<double> MeanGrey(const cv::Mat &image, const TemplateRect &box) {
  // The mean is divided by the pixels left after clipping, so a box half off the page gets the
  // mean of its visible half, where HalfOpenMeanGrey would be pulled towards 0.
  const cv::Rect inside = cv::Rect(box.left, box.top, box.Width(), box.Height()) &
                          cv::Rect(0, 0, image.cols, image.rows);
  if (inside.empty())
    return std::nullopt;
  return cv::mean(image(inside))[0];
}

namespace {

constexpr int kPaperBins = 64;

// Greys in steps of 4 around a box: the box grown by its own size on every side; nothing
// outside the image.
std::optional<std::array<int, kPaperBins>> PaperTally(const cv::Mat &image,
                                                      const TemplateRect &box) {
  const int w = box.right - box.left + 1;
  const int h = box.bottom - box.top + 1;
  // A box over columns 10 ... 19 has w 10 and looks at columns 0 ... 29. The box's own pixels are
  // counted too.
  const cv::Rect around =
      cv::Rect(box.left - w, box.top - h, 3 * w, 3 * h) & cv::Rect(0, 0, image.cols, image.rows);
  if (w <= 0 || h <= 0 || around.empty())
    return std::nullopt;
  // Every second pixel of every second row is plenty for the paper's peak. Paper pixels fall
  // in one bin after another, so four tallies take turns and the increments do not wait on
  // each other.
  std::array<std::array<int, kPaperBins>, 4> tallies{};
  for (int y = around.y; y < around.y + around.height; y += 2) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    const int end = around.x + around.width;
    int x = around.x;
    // A group starts only if its fourth pixel, x + 6, lies before end. For columns 0 ... 29 the
    // groups start at 0, 8 and 16, and the loop below takes 24, 26 and 28.
    for (; x + 6 < end; x += 8) {
      ++tallies[0][row[x] >> 2];
      ++tallies[1][row[x + 2] >> 2];
      ++tallies[2][row[x + 4] >> 2];
      ++tallies[3][row[x + 6] >> 2];
    }
    for (; x < end; x += 2)
      ++tallies[0][row[x] >> 2];
  }
  std::array<int, kPaperBins> counts{};
  for (int bin = 0; bin < kPaperBins; ++bin)
    counts[bin] = tallies[0][bin] + tallies[1][bin] + tallies[2][bin] + tallies[3][bin];
  return counts;
}

// The middle of a bin's four greys: bin 50 holds 200 ... 203 and gives 202.
double BinGrey(std::ptrdiff_t bin) { return static_cast<double>(bin * 4 + 2); }

} // namespace

double LocalPaperGrey(const cv::Mat &image, const TemplateRect &box) {
  const std::optional<std::array<int, kPaperBins>> counts = PaperTally(image, box);
  if (!counts)
    return kNoPixelsGrey;
  return BinGrey(std::max_element(counts->begin(), counts->end()) - counts->begin());
}

std::optional<double> LocalPaperGreyAbove(const cv::Mat &image, const TemplateRect &box,
                                          int floor) {
  const std::optional<std::array<int, kPaperBins>> counts = PaperTally(image, box);
  if (!counts)
    return kNoPixelsGrey;
  // Skips the whole bin that holds floor: floor 100 starts at bin 26, grey 104, so 101 ... 103 are
  // left out as well. Floor 255 gives an empty range, which the test below turns into nothing.
  const auto lighter = counts->begin() + std::clamp(floor / 4 + 1, 0, kPaperBins);
  const auto peak = std::max_element(lighter, counts->end());
  if (peak == counts->end() || *peak == 0)
    return std::nullopt;
  return BinGrey(peak - counts->begin());
}

int LocalDarkGrey(const cv::Mat &image, const TemplateRect &box) {
  // Paper at 202 gives 162; paper at 254 would give 214 and is held at 210. Without pixels around
  // the box the result is 230 - 40 = 190.
  return std::min(kSnapDarkGrey, static_cast<int>(LocalPaperGrey(image, box)) - kInkBelowPaper);
}

void SnapBox(const cv::Mat &image, const TemplateRect &box, TemplateRect &snapped, int a, int b) {
  a = std::max(a, 0);
  b = std::max(b, 0);
  // One less than the inclusive width and height; this is what makes the snapped box a pixel
  // smaller each way.
  const int w = box.right - box.left;
  const int h = box.bottom - box.top;
  // Set first, so that a return at the first check below leaves the template position as the
  // result.
  snapped = box;

  const int x0 = std::max(box.left - a, 0);
  const int x1 = std::min(image.cols - 1, box.right + a);
  if (!InsideImage(image, x0, box.top, x1, box.bottom))
    return;
  const int dark = LocalDarkGrey(image, box);
  // For a box over columns 100 ... 129 and a = 10, x0 is 90, w is 29 and the preferred offset is
  // 10. A best offset of 13 gives left 103 and right 131.
  const int left =
      x0 + BestWindow(InkPerColumn(image, x0, x1, box.top, box.bottom, dark), w, box.left - x0);
  snapped.left = left;
  snapped.right = left + w - 1;

  const int y0 = std::max(box.top - b, 0);
  const int y1 = std::min(image.rows - 1, box.bottom + b);
  // A box one pixel wide has w 0 and stops here, leaving right at left - 1. LocateOptionBox
  // recognises that as a failed snap.
  if (!InsideImage(image, left, y0, left + w - 1, y1))
    return;
  // Rows are counted across the columns just chosen, so the sideways search has to come first.
  const int top =
      y0 + BestWindow(InkPerRow(image, left, left + w - 1, y0, y1, dark), h, box.top - y0);
  snapped.top = top;
  snapped.bottom = top + h - 1;
}

int SnapBoxStd(const cv::Mat &image, const TemplateRect &box, TemplateRect &snapped,
               int largestShiftX) {
  const int w = box.right - box.left + 1;
  const int h = box.bottom - box.top + 1;
  if (w <= 0 || h <= 0)
    return -1;
  // Half the width, capped at 20 from a width of 40: a box 30 wide may move 15 columns. The height
  // works alike with a cap of 8.
  const int a = std::min(w >= 40 ? 20 : w / 2, largestShiftX);
  const int b = h >= 16 ? 8 : h / 2;
  SnapBox(image, box, snapped, a, b);
  return 0;
}

void TightenBoxEdges(TemplateRect &tightened, double grey, const cv::Mat &image,
                     const TemplateRect &box) {
  // Must be a different object from box, since the loops go on reading box's edges while these are
  // being moved.
  tightened = box;
  // The loop runs inward and the last hit wins: if columns 10 and 12 are paler than grey and 11 is
  // not, left becomes 12. With no hit the edge stays.
  for (int c = box.left; c <= box.left + 2; ++c)
    if (c >= 0 && c < image.cols && ColumnMean(image, c, box.top, box.bottom) > grey)
      tightened.left = c;
  for (int c = box.right; c >= box.right - 2; --c)
    if (c >= 0 && c < image.cols && ColumnMean(image, c, box.top, box.bottom) > grey)
      tightened.right = c;
  // Rows are averaged over box's own columns, not the tightened ones, so the order of the four
  // loops does not matter.
  for (int r = box.top; r <= box.top + 2; ++r)
    if (r >= 0 && r < image.rows && RowMean(image, r, box.left, box.right) > grey)
      tightened.top = r;
  for (int r = box.bottom; r >= box.bottom - 2; --r)
    if (r >= 0 && r < image.rows && RowMean(image, r, box.left, box.right) > grey)
      tightened.bottom = r;
}

SearchMargins OptionSearchMargins(const TemplatePage &page, const TemplateRect &first) {
  const int w = first.Width();
  const int h = first.Height();
  // A box 42 by 6 with gaps of 10 and 5 gets margins of 7 and 4. Fractions are cut off.
  return {std::min(page.m_nGapX, w / 6),
          static_cast<int>(std::min({h / 1.5, static_cast<double>(page.m_nGapY), 6.0}))};
}

int LocateOptionBox(const cv::Mat &image, const TemplateRect &box, TemplateRect &found,
                    OptionBox &option, int hMargin, int vMargin) {
  if (image.empty())
    return -1;
  TemplateRect snapped;
  SnapBox(image, box, snapped, hMargin, vMargin);
  // A box one pixel wide or high has snapped to nothing. Returning now leaves found and option as
  // they were.
  if (snapped.right == snapped.left - 1 || snapped.bottom == snapped.top - 1)
    return -1;
  const double snappedMean = HalfOpenMeanGrey(image, snapped);
  TightenBoxEdges(option.rcFound, snappedMean, image, snapped);
  // A snap that found no more ink than the template position is no better than it.
  if (snappedMean >= HalfOpenMeanGrey(image, box)) {
    // TightenBoxEdges has already written option.rcFound, so it is overwritten here to keep both
    // results equal.
    found = box;
    option.rcFound = box;
  } else {
    found = option.rcFound;
  }
  return 0;
}

namespace {

// The page's light is the brightest grey within this many box sizes: paper shows between any
// boxes, filled or not, and a shadow's edge keeps its place.
constexpr double kLightReach = 2.0;

} // namespace

cv::Mat InFullLight(const cv::Mat &image, double paper, int boxSize, int lightStep) {
  cv::Mat small;
  // Sizes round up so that a partial last step still gets a pixel: 100 columns in steps of 8
  // become 13.
  cv::resize(
      image, small,
      cv::Size((image.cols + lightStep - 1) / lightStep, (image.rows + lightStep - 1) / lightStep),
      0, 0, cv::INTER_AREA);
  // Boxes of 30 pixels in steps of 8 give 2 * 30 / 8 = 7.5, rounded to 8, hence a 17 by 17
  // element.
  const int reach = std::max(2, static_cast<int>(std::lround(kLightReach * boxSize / lightStep)));
  cv::Mat light;
  // Closing takes the brightest grey within reach and then the darkest of those, so dark spots
  // smaller than the element vanish while a wider shadow keeps its level.
  cv::morphologyEx(
      small, light, cv::MORPH_CLOSE,
      cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
  cv::Mat field;
  cv::resize(light, field, image.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat lit;
  // A pixel of 90 where the light is 120 becomes 180 on paper of 240. The floor of 1 prevents
  // division by zero, and results above 255 saturate.
  cv::divide(image, cv::max(field, 1), lit, paper);
  return lit;
}

double PaperLightAround(const cv::Mat &image, const TemplateRect &box, int reach,
                        double darkerShare) {
  const int w = box.right - box.left + 1;
  const int h = box.bottom - box.top + 1;
  const cv::Rect around = cv::Rect(box.left - reach * w, box.top - reach * h, (2 * reach + 1) * w,
                                   (2 * reach + 1) * h) &
                          cv::Rect(0, 0, image.cols, image.rows);
  if (w <= 0 || h <= 0 || around.empty())
    return kNoPixelsGrey;
  std::array<int, 64> counts{};
  int total = 0;
  for (int y = around.y; y < around.y + around.height; y += 2) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    for (int x = around.x; x < around.x + around.width; x += 2) {
      ++counts[row[x] >> 2];
      ++total;
    }
  }
  // With 225 pixels counted and a share of 0.85 this is 191, so the loop stops at the bin holding
  // the 192nd darkest pixel.
  const int darker = static_cast<int>(darkerShare * total);
  int seen = 0;
  for (int bin = 0; bin < 64; ++bin) {
    seen += counts[bin];
    if (seen > darker)
      return bin * 4 + 2;
  }
  // Reached when darkerShare is 1 or more, since the running count can then never exceed darker.
  return kNoPixelsGrey;
}

int PeakBin(const GreyHistogram &histogram) {
  if (histogram.nBins <= 0)
    return 0;
  return static_cast<int>(std::max_element(histogram.vecCounts.begin(), histogram.vecCounts.end()) -
                          histogram.vecCounts.begin());
}

double PaperDarkening(std::vector<double> darkenings) {
  if (darkenings.empty())
    return 0.0;
  // Sorting reorders the by-value copy, not the caller's list. The values 1, 9, 3, 5 become 1, 3,
  // 5, 9 and give (3 + 5) / 2 = 4.
  std::sort(darkenings.begin(), darkenings.end());
  const std::size_t half = darkenings.size() / 2;
  return darkenings.size() % 2 != 0 ? darkenings[half]
                                    : (darkenings[half - 1] + darkenings[half]) / 2;
}

double WellFilledMeanGrey(const GreyHistogram &histogram) {
  const WellFilledTotals totals = SumWellFilledBins(histogram);
  return totals.nCount > 0 ? static_cast<double>(totals.nTotal) / totals.nCount : kNoPixelsGrey;
}

PeakGreys SumPeakBins(const GreyHistogram &histogram, int wellFilled) {
  PeakGreys peak;
  const int top = PeakBin(histogram);
  // Counts of 40, 100 and 8 around the peak with wellFilled 10 add up to 140 pixels. If even the
  // peak falls short, so do its neighbours, and the count stays 0.
  for (int bin = std::max(top - 1, 0); bin <= std::min(GreyHistogram::kBins - 1, top + 1); ++bin) {
    if (histogram.vecCounts[bin] < wellFilled)
      continue;
    peak.nCount += histogram.vecCounts[bin];
    peak.dTotal += static_cast<double>(histogram.vecTotals[bin]);
  }
  return peak;
}

// Takes the threshold from the histogram's own pixel total, for callers that do not have the box's
// area at hand.
PeakGreys SumPeakBins(const GreyHistogram &histogram) {
  int pixels = 0;
  for (const int count : histogram.vecCounts)
    pixels += count;
  return SumPeakBins(histogram, WellFilledBinSize(pixels));
}

bool AreaFilled(double peakGrey, double paperGrey) {
  // On paper of 200 the limit is 152. A peak of kNoPixelsGrey stays above the limit for any 8-bit
  // paper grey, so a box without a measured peak is not taken as filled.
  return paperGrey > 0 && peakGrey <= kFilledShareOfPaper * paperGrey;
}

std::optional<double> ShareAtOrBelow(const cv::Mat &image, const cv::Rect &rect, double grey) {
  const cv::Rect inside = rect & cv::Rect(0, 0, image.cols, image.rows);
  // Other image types yield nothing as well, because the loop reads one byte per pixel.
  if (inside.empty() || image.type() != CV_8UC1)
    return std::nullopt;
  int dark = 0;
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    for (int x = inside.x; x < inside.x + inside.width; ++x)
      dark += row[x] <= grey ? 1 : 0;
  }
  return static_cast<double>(dark) / inside.area();
}

double StrokeShare(const cv::Mat &image, const TemplateRect &box, double paperGrey) {
  // On paper of 200, pixels up to about 110 count as strokes.
  return ShareAtOrBelow(image, {box.left, box.top, box.Width(), box.Height()},
                        kStrokeShareOfPaper * paperGrey)
      .value_or(0.0);
}

int MeasureOptionBox(const cv::Mat &image, const TemplateRect &box, OptionBox &option) {
  TemplateRect clamped = box;
  ClampRectToImage(image, clamped);
  // Clamping can leave an inverted box, so this test must follow it and precede the cut from the
  // image. On -1 the option is unchanged.
  if (RectOutsideImage(image, clamped))
    return -1;
  option.hist = BuildGreyHistogram(
      image(cv::Rect(clamped.left, clamped.top, clamped.Width(), clamped.Height())));
  // The threshold comes from the clipped area, the pixels actually counted, so a box partly off
  // the page is not held to its full size.
  const PeakGreys peak =
      SumPeakBins(option.hist, WellFilledBinSize(clamped.Width() * clamped.Height()));
  option.nPeakCount = peak.nCount;
  option.dPeakTotal = peak.dTotal;
  option.dPeakGrey = peak.Grey();
  option.dMeanGrey = WellFilledMeanGrey(option.hist);
  return 0;
}

} // namespace quillon
