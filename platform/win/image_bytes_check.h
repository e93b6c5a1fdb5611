// What a PNG or JPEG file costs its decoder, read from the raw bytes before any decoder sees
// them: the image readers inflate every PNG text chunk (a thousand of 8 MB each by their
// defaults) and decode every scan of a progressive JPEG (any number) before a caller could
// refuse the file. Shared by every program that decodes pictures from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace win {

// The most text a PNG's tEXt, zTXt and iTXt chunks may hold together, counted inflated.
inline constexpr std::size_t kMaxPngTextBytes = 1u << 20;
// The most scans a JPEG may have; a progressive file of the usual encoders has about ten.
inline constexpr int kMaxJpegScans = 100;

enum class ImageBytesVerdict {
  Acceptable,   // within bounds, or not PNG or JPEG: the decoder decides
  TooMuchText,  // PNG text chunks beyond kMaxPngTextBytes
  TooManyScans, // JPEG scans beyond kMaxJpegScans
  BadJpegFrame, // a JPEG without exactly one frame header, or one of no width or height
};

// The size a JPEG's frame header declares.
struct JpegFrame {
  unsigned width = 0;
  unsigned height = 0;
  unsigned components = 0;
};

struct ImageBytesCheck {
  ImageBytesVerdict verdict = ImageBytesVerdict::Acceptable;
  std::optional<JpegFrame> jpegFrame; // for an acceptable JPEG
};

// Walks the PNG chunks or JPEG markers of the bytes; the work is linear in their size and
// inflates at most kMaxPngTextBytes of text.
ImageBytesCheck CheckImageBytes(std::span<const std::uint8_t> bytes);

// A short English reason for a verdict other than Acceptable, for logs.
const char *ImageBytesVerdictText(ImageBytesVerdict verdict);

} // namespace win
