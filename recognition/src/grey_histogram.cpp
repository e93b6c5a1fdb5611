/*
 * Sorts a box's grey pixels into bins 20 wide, then totals count and grey over the well-filled
 * bins, so sparse greys drop out.
 */
#include "grey_histogram.h"

#include <numeric>

namespace quillon {

GreyHistogram BuildGreyHistogram(const cv::Mat &grey) {
  GreyHistogram histogram;
  if (grey.empty() || grey.type() != CV_8UC1)
    return histogram;
  histogram.vecValues.reserve(grey.total());
  for (int y = 0; y < grey.rows; ++y) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    for (int x = 0; x < grey.cols; ++x) {
      const double value = row[x];
      // Grey 255 gives 12.75, cut to 12, the last of the 13 bins, so no index runs past the end.
      const int bin = static_cast<int>(value / histogram.dBinWidth);
      histogram.vecValues.push_back(value);
      ++histogram.vecCounts[bin];
      histogram.vecBins[bin].push_back(value);
    }
  }
  return histogram;
}

WellFilledTotals SumWellFilledBins(const GreyHistogram &histogram) {
  WellFilledTotals totals;
  for (std::size_t bin = 0; bin < histogram.vecBins.size(); ++bin) {
    const std::vector<double> &values = histogram.vecBins[bin];
    // A bin of 9 pixels is left out of both count and total; one of 10 enters both.
    if (static_cast<int>(values.size()) < kWellFilledBin)
      continue;
    totals.nCount += static_cast<int>(values.size());
    totals.nTotal += static_cast<long long>(std::accumulate(values.begin(), values.end(), 0.0));
  }
  return totals;
}

} // namespace quillon
