#include <win/image_bytes_check.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <zlib.h>

namespace win {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const std::uint8_t *at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

unsigned bigEndian16(const std::uint8_t *at) { return unsigned{at[0]} << 8 | at[1]; }

// Inflates the stream into a scratch buffer, counting its bytes into spent; stops as soon as
// spent passes the budget (or the stream ends or is broken).
void inflateCounting(std::span<const std::uint8_t> stream, std::size_t &spent) {
  z_stream inflater{};
  if (inflateInit(&inflater) != Z_OK)
    return;
  inflater.next_in = const_cast<Bytef *>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  std::array<Bytef, 16384> scratch;
  while (spent <= kMaxPngTextBytes) {
    inflater.next_out = scratch.data();
    inflater.avail_out = static_cast<uInt>(scratch.size());
    const int result = inflate(&inflater, Z_NO_FLUSH);
    spent += scratch.size() - inflater.avail_out;
    if (result != Z_OK)
      break; // the end, a broken stream, or no input left
  }
  inflateEnd(&inflater);
}

// The text a chunk holds, counted inflated when it is compressed.
void countText(const std::uint8_t type[4], std::span<const std::uint8_t> data, std::size_t &spent) {
  const auto afterNul = [&](std::size_t from) -> std::optional<std::size_t> {
    const auto *nul = from <= data.size() ? static_cast<const std::uint8_t *>(std::memchr(
                                                data.data() + from, 0, data.size() - from))
                                          : nullptr;
    if (nul == nullptr)
      return std::nullopt;
    return static_cast<std::size_t>(nul - data.data()) + 1;
  };
  if (std::memcmp(type, "tEXt", 4) == 0) {
    spent += data.size();
  } else if (std::memcmp(type, "zTXt", 4) == 0) {
    // keyword, NUL, method, deflated text
    if (const auto text = afterNul(0); text && *text + 1 <= data.size())
      inflateCounting(data.subspan(*text + 1), spent);
  } else if (std::memcmp(type, "iTXt", 4) == 0) {
    // keyword, NUL, compressed flag, method, language, NUL, translated keyword, NUL, text
    const auto flags = afterNul(0);
    if (!flags || *flags + 2 > data.size())
      return;
    const bool compressed = data[*flags] != 0;
    const auto language = afterNul(*flags + 2);
    const auto text = language ? afterNul(*language) : std::nullopt;
    if (!text)
      return;
    if (compressed)
      inflateCounting(data.subspan(*text), spent);
    else
      spent += data.size() - *text;
  }
}

ImageBytesCheck checkPng(std::span<const std::uint8_t> bytes) {
  std::size_t spent = 0;
  std::size_t at = kPngSignature.size();
  // A chunk is length, type, data and CRC; a file cut short ends the walk and its decoder
  // judges it.
  while (bytes.size() - at >= 12) {
    const std::uint32_t length = bigEndian32(bytes.data() + at);
    const std::uint8_t *type = bytes.data() + at + 4;
    if (length > bytes.size() - at - 12)
      break;
    countText(type, bytes.subspan(at + 8, length), spent);
    if (spent > kMaxPngTextBytes)
      return {ImageBytesVerdict::TooMuchText, std::nullopt};
    if (std::memcmp(type, "IEND", 4) == 0)
      break;
    at += 12 + std::size_t{length};
  }
  return {};
}

bool isFrameMarker(std::uint8_t marker) {
  // SOF0..SOF15 but DHT, JPG and DAC, which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isStandalone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The index of the marker that ends the entropy-coded data from at: an 0xFF followed by
// neither a stuffed zero nor a restart marker.
std::size_t endOfScanData(std::span<const std::uint8_t> bytes, std::size_t at) {
  while (at < bytes.size()) {
    const auto *ff =
        static_cast<const std::uint8_t *>(std::memchr(bytes.data() + at, 0xFF, bytes.size() - at));
    if (ff == nullptr)
      return bytes.size();
    at = static_cast<std::size_t>(ff - bytes.data());
    if (at + 1 >= bytes.size())
      return bytes.size();
    const std::uint8_t next = bytes[at + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
      at += next == 0xFF ? 1 : 2;
      continue;
    }
    return at;
  }
  return bytes.size();
}

ImageBytesCheck checkJpeg(std::span<const std::uint8_t> bytes) {
  ImageBytesCheck check;
  int scans = 0;
  std::size_t at = 2; // after SOI
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xFF)
      break; // not where a marker belongs: the decoder judges the file
    std::size_t markerAt = at + 1;
    while (markerAt < bytes.size() && bytes[markerAt] == 0xFF) // fill bytes
      ++markerAt;
    if (markerAt >= bytes.size())
      break;
    const std::uint8_t marker = bytes[markerAt];
    at = markerAt + 1;
    if (marker == 0xD9) // EOI
      break;
    if (isStandalone(marker))
      continue;
    if (bytes.size() - at < 2)
      break;
    const unsigned length = bigEndian16(bytes.data() + at);
    if (length < 2 || length > bytes.size() - at)
      break;
    const std::uint8_t *segment = bytes.data() + at + 2;
    if (isFrameMarker(marker)) {
      // precision, height, width, components
      if (check.jpegFrame || length < 8)
        return {ImageBytesVerdict::BadJpegFrame, std::nullopt};
      check.jpegFrame = JpegFrame{bigEndian16(segment + 3), bigEndian16(segment + 1), segment[5]};
      if (check.jpegFrame->width == 0 || check.jpegFrame->height == 0)
        return {ImageBytesVerdict::BadJpegFrame, std::nullopt};
    }
    at += length;
    if (marker == 0xDA) { // SOS: its entropy-coded data follows
      if (!check.jpegFrame)
        return {ImageBytesVerdict::BadJpegFrame, std::nullopt};
      if (++scans > kMaxJpegScans)
        return {ImageBytesVerdict::TooManyScans, std::nullopt};
      at = endOfScanData(bytes, at);
    }
  }
  return check;
}

} // namespace

ImageBytesCheck CheckImageBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return checkPng(bytes);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return checkJpeg(bytes);
  return {};
}

const char *ImageBytesVerdictText(ImageBytesVerdict verdict) {
  switch (verdict) {
  case ImageBytesVerdict::Acceptable:
    return "acceptable";
  case ImageBytesVerdict::TooMuchText:
    return "PNG text chunks hold more than 1 MiB";
  case ImageBytesVerdict::TooManyScans:
    return "JPEG has more than 100 scans";
  case ImageBytesVerdict::BadJpegFrame:
    return "JPEG frame header missing, repeated or empty";
  }
  return "unknown";
}

} // namespace win
