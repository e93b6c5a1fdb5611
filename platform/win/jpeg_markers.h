// A JPEG's markers walked as its decoder reads them: stray bytes between segments, fill bytes
// and stuffed zeros are skipped, not read as markers, so that what the walk counts is what the
// decoder will decode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace win {

// The size a JPEG's frame header declares.
struct JpegFrame {
  unsigned width = 0;
  unsigned height = 0;
  unsigned components = 0;
};

struct JpegMarkers {
  int frames = 0;                 // frame headers, up to two
  std::optional<JpegFrame> frame; // the first frame header's, when long enough to tell
  int scans = 0;                  // scans after the frame, up to one past the limit
  bool reachedEnd = false;        // the walk came to the end-of-image marker
};

// Walks the markers after the start of image. Stops at the end-of-image marker, at the end of
// the bytes or a segment that runs past them, at a second frame header, at a scan before any
// frame header, or at the scan past scanLimit.
JpegMarkers WalkJpegMarkers(std::span<const std::uint8_t> bytes, int scanLimit);

} // namespace win
