#include <quillon/jpeg_scans.h>

namespace quillon {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;

bool IsRestart(unsigned char code) { return code >= 0xD0 && code <= 0xD7; }

// Markers without a length: restarts, and the temporary marker 0x01.
bool StandsAlone(unsigned char code) { return IsRestart(code) || code == 0x01; }

// The first byte past a scan's coded data: its bytes 0xFF come with a stuffed 0 or a restart.
std::size_t PastCodedData(const unsigned char *bytes, std::size_t length, std::size_t at) {
  while (at + 1 < length) {
    if (bytes[at] == kMarker && bytes[at + 1] != 0 && !IsRestart(bytes[at + 1]))
      return at;
    at += bytes[at] == kMarker ? 2 : 1;
  }
  return length;
}

} // namespace

int CountJpegScans(const unsigned char *bytes, std::size_t length, int limit) {
  if (!bytes || length < 4 || bytes[0] != kMarker || bytes[1] != kStartOfImage)
    return 0;
  int scans = 0;
  std::size_t at = 2;
  while (at + 1 < length && scans <= limit) {
    if (bytes[at] != kMarker) { // stray bytes between segments, which decoders skip
      ++at;
      continue;
    }
    const unsigned char code = bytes[at + 1];
    if (code == kMarker) { // fill before a marker
      ++at;
      continue;
    }
    at += 2;
    if (code == kEndOfImage)
      break;
    if (StandsAlone(code) || code == 0)
      continue;
    if (at + 2 > length)
      break;
    const std::size_t segment = (static_cast<std::size_t>(bytes[at]) << 8) | bytes[at + 1];
    if (segment < 2)
      break;
    at += segment;
    if (code == kStartOfScan) {
      ++scans;
      at = PastCodedData(bytes, length, at);
    }
  }
  return scans;
}

std::string JpegScanFault(const unsigned char *bytes, std::size_t length) {
  const int scans = CountJpegScans(bytes, length, kMostJpegScans);
  if (scans <= kMostJpegScans)
    return {};
  return "the JPEG holds more than " + std::to_string(kMostJpegScans) +
         " scans, more than an encoder makes (each one costs a pass over the whole image)";
}

} // namespace quillon
