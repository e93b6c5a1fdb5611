/*
 * Puts a cv::Mat header over a caller's buffer once its numbers agree; the header is valid only
 * while that buffer lives.
 */
#include "pixel_input.h"

#include "fennix/image_size_limit.h"

namespace fennix {

std::optional<cv::Mat> WrapBgraPixels(const unsigned char *pixels, int size, int bytesPerPixel,
                                      int width, int height, int stride) {
  if (!pixels || bytesPerPixel != 4 || width <= 0 || height <= 0 ||
      !WithinImageSizeLimit(width, height, 24) || stride < width * 4)
    return std::nullopt;
  // Multiplied as long long, since stride x height can pass the range of int.
  if (size < 0 || static_cast<long long>(stride) * height > size)
    return std::nullopt;
  return cv::Mat(height, width, CV_8UC4, const_cast<unsigned char *>(pixels),
                 static_cast<std::size_t>(stride));
}

} // namespace fennix
