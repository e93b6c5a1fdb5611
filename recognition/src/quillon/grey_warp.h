// The affine warp of grey pages onto the template: the image library's bilinear warp with a
// constant border, pixel for pixel, in less than half its time on one core.
#pragma once

#include <opencv2/core/mat.hpp>

namespace quillon {

// What cv::warpAffine(source, target, matrix, size, INTER_LINEAR, BORDER_CONSTANT, border) makes
// of a one-channel 8-bit source, with the same fixed-point positions and weights. Processors
// without AVX2, and anything but such a source and a 2x3 matrix, go to the image library itself.
void WarpGreyAffine(const cv::Mat &source, cv::Mat &target, const cv::Mat &matrix, cv::Size size,
                    const cv::Scalar &border);

} // namespace quillon
