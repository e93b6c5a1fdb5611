// The 13-bin grey histogram of one box: set-up measures the template's boxes with it, the
// judgements measure the scanned ones.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillon {

struct GreyHistogram {
  std::vector<double> vecValues;            // every pixel of the box, row by row
  std::vector<int> vecCounts;               // pixels per bin
  std::vector<std::vector<double>> vecBins; // the pixels of each bin, in scan order
  int nBins = 13;                           // ceil(255 / 20)
  double dBinWidth = 20.0;

  GreyHistogram() : vecCounts(13, 0), vecBins(13) {}
};

// The histogram of an 8-bit one-channel image (an empty image gives empty bins).
GreyHistogram BuildGreyHistogram(const cv::Mat &grey);

// Only bins of at least this many pixels say something about a box.
constexpr int kWellFilledBin = 10;

// Pixels and grey total over the well-filled bins; each bin's total is truncated on its own.
struct WellFilledTotals {
  int nCount = 0;
  long long nTotal = 0;
};
WellFilledTotals SumWellFilledBins(const GreyHistogram &histogram);

} // namespace quillon
