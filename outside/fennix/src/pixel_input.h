// The checks every pixel buffer handed to the library passes before it is read.
#pragma once

#include <optional>

#include <opencv2/core/mat.hpp>

namespace fennix {

// A header over the caller's BGRA rows (no copy), or nothing when the buffer cannot be one: a
// null pointer, bytes a pixel other than 4, a width or height of 0 or less, a picture beyond the
// image size limit, a stride below width x 4, or a size below stride x height.
std::optional<cv::Mat> WrapBgraPixels(const unsigned char *pixels, int size, int bytesPerPixel,
                                      int width, int height, int stride);

} // namespace fennix
