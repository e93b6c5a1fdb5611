#include <win/image_bytes_check.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <zlib.h>

namespace win {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const std::uint8_t *at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// Inflates a zlib stream handed over in pieces into scratch space, only counting what it makes,
// until the stream ends or breaks or what it made passes the budget.
class CountingInflater {
public:
  explicit CountingInflater(std::uint64_t budget)
      : m_budget(budget), m_open(inflateInit(&m_stream) == Z_OK) {}
  ~CountingInflater() {
    if (m_open)
      inflateEnd(&m_stream);
  }
  CountingInflater(const CountingInflater &) = delete;
  CountingInflater &operator=(const CountingInflater &) = delete;

  void feed(std::span<const std::uint8_t> piece) {
    if (m_finished || !m_open)
      return;
    m_stream.next_in = const_cast<Bytef *>(piece.data());
    m_stream.avail_in = static_cast<uInt>(piece.size());
    std::array<Bytef, 32768> scratch;
    int result = Z_OK;
    do {
      m_stream.next_out = scratch.data();
      m_stream.avail_out = static_cast<uInt>(scratch.size());
      result = inflate(&m_stream, Z_NO_FLUSH);
      m_inflated += scratch.size() - m_stream.avail_out;
      if (overBudget()) {
        m_finished = true;
        return;
      }
    } while (result == Z_OK && (m_stream.avail_in > 0 || m_stream.avail_out == 0));
    // Z_BUF_ERROR: the piece is used up and the stream wants the next one.
    m_finished = result != Z_OK && result != Z_BUF_ERROR;
  }
  std::uint64_t inflated() const { return m_inflated; }
  bool overBudget() const { return m_inflated > m_budget; }

private:
  z_stream m_stream{};
  std::uint64_t m_budget;
  std::uint64_t m_inflated = 0;
  bool m_open;
  bool m_finished = false;
};

std::uint64_t inflatedText(std::span<const std::uint8_t> stream, std::uint64_t budget) {
  CountingInflater inflater(budget);
  inflater.feed(stream);
  return inflater.inflated();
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
  const std::size_t budget = kMaxPngTextBytes - std::min(spent, kMaxPngTextBytes);
  if (std::memcmp(type, "tEXt", 4) == 0) {
    spent += data.size();
  } else if (std::memcmp(type, "zTXt", 4) == 0) {
    // keyword, NUL, method, deflated text
    if (const auto text = afterNul(0); text && *text + 1 <= data.size())
      spent += inflatedText(data.subspan(*text + 1), budget);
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
      spent += inflatedText(data.subspan(*text), budget);
    else
      spent += data.size() - *text;
  }
}

// The filtered rows of a width x height picture: each a filter byte and its pixels' bytes.
std::uint64_t filteredRowBytes(std::uint64_t width, std::uint64_t height, unsigned bitsPerPixel) {
  if (width == 0 || height == 0)
    return 0;
  return height * (1 + (width * bitsPerPixel + 7) / 8);
}

// The image data the header's size needs once inflated; nothing for a header the decoder refuses.
// Only for a picture within kLargestPicturePixels: 600 MB at most.
std::optional<std::uint64_t> imageDataNeeded(std::span<const std::uint8_t> header) {
  if (header.size() < 13)
    return std::nullopt;
  const std::uint64_t width = bigEndian32(&header[0]);
  const std::uint64_t height = bigEndian32(&header[4]);
  const unsigned depth = header[8];
  const unsigned colourType = header[9];
  const unsigned interlace = header[12];
  const unsigned channels = colourType == 0   ? 1 // grey
                            : colourType == 2 ? 3 // RGB
                            : colourType == 3 ? 1 // palette
                            : colourType == 4 ? 2 // grey and alpha
                            : colourType == 6 ? 4 // RGBA
                                              : 0;
  if (channels == 0 || depth == 0 || depth > 16 || (depth & (depth - 1)) != 0)
    return std::nullopt;
  const unsigned bitsPerPixel = channels * depth;
  std::uint64_t needed = 0;
  if (interlace == 0) {
    needed = filteredRowBytes(width, height, bitsPerPixel);
  } else if (interlace == 1) {
    // Adam7's seven passes, each a picture of its own: first column and row, then steps.
    constexpr std::array<std::array<std::uint64_t, 4>, 7> passes = {{{0, 0, 8, 8},
                                                                     {4, 0, 8, 8},
                                                                     {0, 4, 4, 8},
                                                                     {2, 0, 4, 4},
                                                                     {0, 2, 2, 4},
                                                                     {1, 0, 2, 2},
                                                                     {0, 1, 1, 2}}};
    const auto across = [](std::uint64_t size, std::uint64_t first, std::uint64_t step) {
      return size > first ? (size - first + step - 1) / step : 0;
    };
    for (const auto &[x, y, stepX, stepY] : passes)
      needed += filteredRowBytes(across(width, x, stepX), across(height, y, stepY), bitsPerPixel);
  } else {
    return std::nullopt;
  }
  return needed;
}

std::uint64_t declaredPixels(std::span<const std::uint8_t> header) {
  return header.size() < 8 ? 0 : std::uint64_t{bigEndian32(&header[0])} * bigEndian32(&header[4]);
}

ImageBytesCheck checkPng(std::span<const std::uint8_t> bytes) {
  std::size_t textSpent = 0;
  std::optional<CountingInflater> imageData;
  std::size_t at = kPngSignature.size();
  // A chunk is length, type, data and CRC. One cut by the end of the bytes is counted as far as
  // it goes, as the decoders inflate it; what follows is the decoder's to judge.
  while (bytes.size() - at >= 8) {
    const std::uint32_t length = bigEndian32(bytes.data() + at);
    const std::uint8_t *type = bytes.data() + at + 4;
    const bool cut = length > bytes.size() - at - 8;
    const std::span<const std::uint8_t> data =
        bytes.subspan(at + 8, cut ? bytes.size() - at - 8 : std::size_t{length});
    // The decoder takes the header only as the first chunk, and makes nothing before it.
    if (at == kPngSignature.size() && std::memcmp(type, "IHDR", 4) == 0) {
      if (declaredPixels(data) > kLargestPicturePixels)
        return {ImageBytesVerdict::PictureTooLarge};
      if (const auto needed = imageDataNeeded(data))
        imageData.emplace(*needed + kPngImageDataMargin);
    }
    if (std::memcmp(type, "IDAT", 4) == 0 && imageData) {
      // One stream across the chunks, inflated as far as the decoder would take it.
      imageData->feed(data);
      if (imageData->overBudget())
        return {ImageBytesVerdict::TooMuchImageData};
    }
    countText(type, data, textSpent);
    if (textSpent > kMaxPngTextBytes)
      return {ImageBytesVerdict::TooMuchText};
    if (cut || std::memcmp(type, "IEND", 4) == 0 || bytes.size() - at - 8 - length < 4)
      break;
    at += 12 + std::size_t{length};
  }
  return {};
}

} // namespace

ImageBytesCheck CheckImageBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return checkPng(bytes);
  return {};
}

const char *ImageBytesVerdictText(ImageBytesVerdict verdict) {
  switch (verdict) {
  case ImageBytesVerdict::Acceptable:
    return "acceptable";
  case ImageBytesVerdict::TooMuchText:
    return "PNG text chunks hold more than 1 MiB";
  case ImageBytesVerdict::TooMuchImageData:
    return "PNG image data inflates to more than its size needs";
  case ImageBytesVerdict::PictureTooLarge:
    return "PNG declares a picture larger than a 600-dpi A3 page";
  }
  return "unknown";
}

} // namespace win
