// What a PNG or JPEG file costs its decoder, read from the raw bytes before any decoder sees
// them: the image readers inflate every PNG text chunk (a thousand of 8 MB each by their
// defaults) and all of a PNG's image data however small its picture, and decode every scan of a
// progressive JPEG (any number), before a caller could refuse the file. Shared by every program
// and library that decodes pictures from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <win/jpeg_markers.h>

namespace win {

// The most text a PNG's tEXt, zTXt and iTXt chunks may hold together, counted inflated.
inline constexpr std::size_t kMaxPngTextBytes = 1u << 20;
// Inflated image data a PNG may hold beyond what its declared size needs.
inline constexpr std::size_t kPngImageDataMargin = 1024;
// The most scans a JPEG may have; a progressive file of the usual encoders has about ten.
inline constexpr int kMaxJpegScans = 100;

enum class ImageBytesVerdict {
  Acceptable,       // within bounds, or not PNG or JPEG: the decoder decides
  TooMuchText,      // PNG text chunks beyond kMaxPngTextBytes
  TooMuchImageData, // PNG image data inflating beyond its declared size and kPngImageDataMargin
  TooManyScans,     // JPEG scans beyond kMaxJpegScans
  BadJpegFrame,     // a JPEG without exactly one frame header before its scans, or one of no
                    // width or height
  JpegWithoutEnd,   // a JPEG whose markers do not lead to its end-of-image marker
};

struct ImageBytesCheck {
  ImageBytesVerdict verdict = ImageBytesVerdict::Acceptable;
  std::optional<JpegFrame> jpegFrame; // for an acceptable JPEG
};

// Walks the PNG chunks or JPEG markers of the bytes (a JPEG is any bytes that start with its
// start-of-image marker, as the decoders take them); the work is linear in their size and
// inflates at most kMaxPngTextBytes of text and, of image data, what the declared size needs
// (up to 1 GiB: see the source).
ImageBytesCheck CheckImageBytes(std::span<const std::uint8_t> bytes);

// A short English reason for a verdict other than Acceptable, for logs.
const char *ImageBytesVerdictText(ImageBytesVerdict verdict);

} // namespace win
