// The 13-bin grey histogram of one box: set-up measures the template's boxes with it, the
// judgements measure the scanned ones.
#pragma once

#include <array>

#include <opencv2/core/mat.hpp>

namespace quillon {

// Each bin keeps its pixel count and grey total rather than the pixels themselves: the
// judgements only ever add up whole bins, whole grey values add up exactly in any order, and
// the boxes are copied for every sheet.
struct GreyHistogram {
  static constexpr int kBins = 13;          // ceil(255 / 20)
  std::array<int, kBins> vecCounts{};       // pixels per bin
  std::array<long long, kBins> vecTotals{}; // grey total per bin
  int nBins = kBins;
  double dBinWidth = 20.0;
};

// The histogram of an 8-bit one-channel image (an empty image gives empty bins); a pixel of
// grey g falls in bin trunc(g / 20).
GreyHistogram BuildGreyHistogram(const cv::Mat &grey);

// Only bins of at least this many pixels say something about a box ...
constexpr int kWellFilledBin = 10;
// ... or, in a box of fewer than 10 x 32 pixels, a 32nd of its pixels (at least 2): in a small
// bubble of a low-resolution page a pencil mark spreads over bins of a few pixels each.
int WellFilledBinSize(int pixels);

// Pixels and grey total over the well-filled bins.
struct WellFilledTotals {
  int nCount = 0;
  long long nTotal = 0;
};
WellFilledTotals SumWellFilledBins(const GreyHistogram &histogram);

} // namespace quillon
