// The best normalised correlation (coefficients) of an anchor's crop inside a scoring window,
// computed directly in whole numbers instead of through the image library's float transforms.
// The library's figure differs from it by rounding only; margin bounds that difference, so a
// decision taken on the score with a wider berth than margin is the decision the library's
// figure gives.
#pragma once

#include <optional>

#include <opencv2/core/mat.hpp>

namespace quillon {

struct CorrelationPeak {
  double score = 0.0;  // the largest coefficient over every place of the crop in the window
  double margin = 0.0; // how far the image library's largest coefficient may lie from score
};

// None where the direct sum is not available (no AVX2, not 8-bit grey, a crop without
// contrast, a window larger than the sums are made for) or where some place's coefficient is
// too near 1 or lies on paper too plain for margin to hold: the caller asks the image library.
std::optional<CorrelationPeak> DirectCorrelationPeak(const cv::Mat &window, const cv::Mat &crop);

} // namespace quillon
