#include <win/jpeg_markers.h>

#include <cstring>

namespace win {
namespace {

constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;

bool isFrameMarker(std::uint8_t marker) {
  // SOF0..SOF15 but DHT, JPG and DAC, which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length: restarts, TEM and a repeated SOI (which the decoder refuses).
bool standsAlone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

unsigned bigEndian16(const std::uint8_t *at) { return unsigned{at[0]} << 8 | at[1]; }

} // namespace

JpegMarkers WalkJpegMarkers(std::span<const std::uint8_t> bytes, int scanLimit) {
  JpegMarkers found;
  const std::size_t size = bytes.size();
  std::size_t at = 2; // after SOI
  while (at < size) {
    // The next marker as the decoder finds it: every byte up to an FF is skipped (a scan's
    // coded data, or bytes stray between segments), FF repeated is fill, and FF 00 is a stuffed
    // zero. Restart markers inside coded data are skipped like any marker without a length.
    const auto *ff = static_cast<const std::uint8_t *>(std::memchr(&bytes[at], 0xFF, size - at));
    if (ff == nullptr)
      break;
    at = static_cast<std::size_t>(ff - bytes.data());
    while (at < size && bytes[at] == 0xFF)
      ++at;
    if (at >= size)
      break;
    const std::uint8_t marker = bytes[at++];
    if (marker == 0x00 || standsAlone(marker))
      continue;
    if (marker == kEndOfImage) {
      found.reachedEnd = true;
      break;
    }
    if (size - at < 2)
      break;
    const unsigned length = bigEndian16(&bytes[at]);
    if (length < 2 || length > size - at)
      break;
    if (isFrameMarker(marker)) {
      if (++found.frames > 1)
        break;
      // precision, height, width, components
      if (length >= 8)
        found.frame =
            JpegFrame{bigEndian16(&bytes[at + 5]), bigEndian16(&bytes[at + 3]), bytes[at + 7]};
    }
    if (marker == kStartOfScan && (found.frames == 0 || ++found.scans > scanLimit))
      break;
    at += length;
  }
  return found;
}

} // namespace win
