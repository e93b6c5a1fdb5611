// Scans arrive as JPEG files; decoding them straight into 32-bit pixels saves the reader's
// separate 24-to-32-bit pass over every page. Every JPEG is decoded here, through the guarded
// decoder, never by the image reader.
#pragma once

#include <cstddef>
#include <span>

#include <QImage>

namespace Gdiplus::jpeg {

enum class Outcome {
  Decoded,    // target holds the pixels (Format_RGB32)
  NotHandled, // not a JPEG: decode it elsewhere
  Corrupt,    // a JPEG that cannot be read, or one of a colour not taken
  TooLarge,   // more pixel memory than the caller allows, or more scans than the decoder reads
  OutOfMemory,
};

// Decodes a JPEG of grey, YCbCr, RGB or ink (CMYK, YCCK) samples into target as opaque BGRA,
// reusing target's memory when it has the size and format already; the pixels equal the image
// reader's. grey tells whether the file held one grey channel. limitBytes caps the pixel memory.
Outcome DecodeToBgra(std::span<const std::byte> data, QImage &target, bool &grey,
                     std::size_t limitBytes);

} // namespace Gdiplus::jpeg
