// How many scans a JPEG's bytes hold, counted from its markers before anything is decoded. A
// progressive JPEG may send its coefficients again and again: each scan costs a pass over the
// whole image, so a small file can keep a decoder busy for minutes.
#pragma once

#include <cstddef>
#include <string>

namespace quillon {

// Scans a page's JPEG may hold: an encoder's progression has about ten, and a decoder spends a
// few milliseconds on each scan of a large page.
constexpr int kMostJpegScans = 100;

// The scans up to the end of the image, stopping once more than `limit` are seen; 0 for bytes
// that are not JPEG.
int CountJpegScans(const unsigned char *bytes, std::size_t length, int limit);

// Why JPEG bytes are refused before decoding (too many scans), in words; empty for any other
// bytes and for a JPEG within the bound.
std::string JpegScanFault(const unsigned char *bytes, std::size_t length);

} // namespace quillon
