// Colour pages to grey: the image library's BGRA-to-grey conversion, pixel for pixel, in about
// half its time on one core (it is the first step for every scan and template page).
#pragma once

#include <opencv2/core/mat.hpp>

namespace quillon {

// What cv::cvtColor(bgra, grey, COLOR_BGRA2GRAY) writes into grey, which must already have
// bgra's size and type CV_8UC1. Processors without AVX2 go to the image library itself.
void BgraToGrey(const cv::Mat &bgra, cv::Mat &grey);

} // namespace quillon
