/*
 * Converts between page rows, native-transfer DIB blocks and BMP files. MakeDib lays out header,
 * palette and pixels in one global block, turning the rows upside down and padding them.
 * DibToBmpFile goes the other way only as far as a file: it works out the block's size from its
 * header, then copies the content unchanged behind a file header.
 */
#include <twain/dib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace twain {

std::size_t DibStride(int width, int bitsPerPixel) {
  // Rounds the bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, so 8 words or 32
  // bytes.
  return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

// The caller owns the block returned and must free it.
HGLOBAL MakeDib(const PageImage &page) {
  const int bits = page.bitsPerPixel;
  if (page.width <= 0 || page.height <= 0 || (bits != 1 && bits != 8 && bits != 24))
    return nullptr;
  // The source rows have no padding: 10 colour pixels take 30 bytes here but 32 in the DIB, so the
  // two row sizes must not be mixed up.
  const std::size_t rowBytes = (static_cast<std::size_t>(page.width) * bits + 7) / 8;
  if (page.rows.size() < rowBytes * page.height)
    return nullptr;
  const int colours = bits == 24 ? 0 : 1 << bits;
  const std::size_t stride = DibStride(page.width, bits);
  const std::size_t header = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
  // GHND asks for zeroed memory, so the padding bytes need no writing.
  HGLOBAL block = GlobalAlloc(GHND, header + stride * page.height);
  if (block == nullptr)
    return nullptr;
  win::GlobalLockGuard lock(block);
  auto *bytes = static_cast<std::uint8_t *>(lock.data());

  BITMAPINFOHEADER info{};
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = page.width;
  info.biHeight = page.height;
  info.biPlanes = 1;
  info.biBitCount = static_cast<std::uint16_t>(bits);
  info.biSizeImage = static_cast<std::uint32_t>(stride * page.height);
  // Dots per inch become dots per metre: 200 / 0.0254 rounds to 7874. An unknown resolution stays
  // 0.
  const auto perMetre = static_cast<std::int32_t>(std::lround(page.dpi / 0.0254));
  info.biXPelsPerMeter = info.biYPelsPerMeter = perMetre;
  info.biClrUsed = static_cast<std::uint32_t>(colours);
  std::memcpy(bytes, &info, sizeof info);

  auto *palette = reinterpret_cast<RGBQUAD *>(bytes + sizeof info);
  for (int i = 0; i < colours; ++i) {
    // Two entries give 0 and 255, so a set bit is white; with 256 entries each index is its own
    // grey.
    const auto grey = static_cast<std::uint8_t>(colours == 2 ? i * 255 : i);
    palette[i] = RGBQUAD{grey, grey, grey, 0};
  }

  std::uint8_t *pixels = bytes + header;
  for (int y = 0; y < page.height; ++y) {
    const std::uint8_t *from = page.rows.data() + rowBytes * y;
    // In a page of 3 rows, row 0 goes to place 2 and row 2 to place 0.
    std::uint8_t *to = pixels + stride * (page.height - 1 - y);
    if (bits == 24) {
      for (int x = 0; x < page.width; ++x) {
        to[3 * x] = from[3 * x + 2];
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x + 2] = from[3 * x];
      }
    } else {
      std::memcpy(to, from, rowBytes);
    }
  }
  return block;
}

BmpFile DibToBmpFile(std::span<const std::uint8_t> block) {
  BITMAPINFOHEADER info{};
  if (block.size() < sizeof info)
    return {DibFault::NotDib, {}};
  std::memcpy(&info, block.data(), sizeof info);
  // Headers of any other size, such as the longer later kinds, are refused as NotDib.
  if (info.biSize != sizeof(BITMAPINFOHEADER))
    return {DibFault::NotDib, {}};
  // A count of 0 stands for the full palette at these depths, so 8 bits mean 256 entries or 1024
  // bytes.
  std::uint64_t colours = info.biClrUsed;
  if (colours == 0 && (info.biBitCount == 1 || info.biBitCount == 4 || info.biBitCount == 8))
    colours = 1u << info.biBitCount;
  const std::uint64_t palette = colours * sizeof(RGBQUAD);
  const std::uint64_t stride = (static_cast<std::uint64_t>(info.biBitCount) *
                                    static_cast<std::uint32_t>(std::abs(info.biWidth)) +
                                31) /
                               32 * 4;
  // A top-down DIB has a negative height; its rows are copied as they are.
  const std::uint64_t pixels = stride * static_cast<std::uint32_t>(std::abs(info.biHeight));
  const std::uint64_t dibBytes = sizeof info + palette + pixels;
  const std::uint64_t total = sizeof(BITMAPFILEHEADER) + dibBytes;
  // A block longer than its DIB is accepted, and the surplus is left out of the file.
  if (dibBytes > block.size() || total > 0x7FFFFFFF)
    return {DibFault::Truncated, {}};
  BmpFile file;
  file.bytes.resize(static_cast<std::size_t>(total));
  // The last field is the offset of the pixels: 14 + 40 + 1024 = 1078 for a full 8-bit palette.
  const BITMAPFILEHEADER header{
      0x4D42, static_cast<std::uint32_t>(total), 0, 0,
      static_cast<std::uint32_t>(sizeof(BITMAPFILEHEADER) + sizeof info + palette)};
  std::memcpy(file.bytes.data(), &header, sizeof header);
  std::memcpy(file.bytes.data() + sizeof header, block.data(), static_cast<std::size_t>(dibBytes));
  return file;
}

} // namespace twain
