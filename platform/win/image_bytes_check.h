// What a PNG file costs its decoder, read from the raw bytes before any decoder sees them: the
// image readers inflate every PNG text chunk (a thousand of 8 MB each by their defaults) and all
// of a PNG's image data however small its picture, before a caller could refuse the file. A
// JPEG's cost is bounded by its decoder itself (guarded_jpeg.h). Shared by every program and
// library that decodes pictures from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace win {

// The most text a PNG's tEXt, zTXt and iTXt chunks may hold together, counted inflated.
inline constexpr std::size_t kMaxPngTextBytes = 1u << 20;
// Inflated image data a PNG may hold beyond what its declared size needs.
inline constexpr std::size_t kPngImageDataMargin = 1024;
// The most pixels a picture from outside may have: a 600-dpi A3 page (7016 x 9921) with a
// little room, the largest any program or library takes.
inline constexpr std::uint64_t kLargestPicturePixels = 7100ull * 10000;

enum class ImageBytesVerdict {
  Acceptable,       // within bounds, or not PNG: the decoder decides
  TooMuchText,      // PNG text chunks beyond kMaxPngTextBytes
  TooMuchImageData, // PNG image data inflating beyond its declared size and kPngImageDataMargin
  PictureTooLarge,  // a PNG header declaring more than kLargestPicturePixels
};

struct ImageBytesCheck {
  ImageBytesVerdict verdict = ImageBytesVerdict::Acceptable;
};

// Walks the PNG chunks of the bytes, a chunk cut by the end of the bytes as far as it goes; the
// work is linear in their size and inflates at most kMaxPngTextBytes of text and, of image data,
// what the declared size needs. Other bytes are Acceptable.
ImageBytesCheck CheckImageBytes(std::span<const std::uint8_t> bytes);

// A short English reason for a verdict other than Acceptable, for logs.
const char *ImageBytesVerdictText(ImageBytesVerdict verdict);

} // namespace win
