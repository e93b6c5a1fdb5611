/*
 * Sorts a box's grey pixels into bins 20 greys wide, then adds up only the bins full enough to
 * count. Pixels are tallied per grey value first, so the division into bins runs 256 times however
 * large the box is.
 */
#include <quillon/grey_histogram.h>

#include <algorithm>

namespace quillon {

GreyHistogram BuildGreyHistogram(const cv::Mat &grey) {
  GreyHistogram histogram;
  if (grey.empty() || grey.type() != CV_8UC1)
    return histogram;
  std::array<int, 256> perGrey{};
  for (int y = 0; y < grey.rows; ++y) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    for (int x = 0; x < grey.cols; ++x)
      ++perGrey[row[x]];
  }
  for (int g = 0; g < 256; ++g) {
    // Grey 255 gives 12, the last of the 13 bins.
    const int bin = static_cast<int>(g / histogram.dBinWidth);
    histogram.vecCounts[bin] += perGrey[g];
    histogram.vecTotals[bin] += static_cast<long long>(g) * perGrey[g];
  }
  return histogram;
}

// Rounds up: 100 pixels ask for 4 a bin, and from 289 pixels on the answer stays 10.
int WellFilledBinSize(int pixels) { return std::clamp((pixels + 31) / 32, 2, kWellFilledBin); }

WellFilledTotals SumWellFilledBins(const GreyHistogram &histogram) {
  WellFilledTotals totals;
  int pixels = 0;
  for (const int count : histogram.vecCounts)
    pixels += count;
  const int wellFilled = WellFilledBinSize(pixels);
  for (int bin = 0; bin < GreyHistogram::kBins; ++bin) {
    if (histogram.vecCounts[bin] < wellFilled)
      continue;
    totals.nCount += histogram.vecCounts[bin];
    totals.nTotal += histogram.vecTotals[bin];
  }
  return totals;
}

} // namespace quillon
