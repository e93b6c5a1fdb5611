// Device-independent bitmaps as native transfers carry them: one global-memory block with a
// BITMAPINFOHEADER, the palette and the pixel rows (each padded to four bytes, bottom row
// first). Sources build them from the page rows they read, top row first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <twain/twain.h>

#pragma pack(push, 2)

struct BITMAPFILEHEADER {
  std::uint16_t bfType;
  std::uint32_t bfSize;
  std::uint16_t bfReserved1;
  std::uint16_t bfReserved2;
  std::uint32_t bfOffBits;
};

struct BITMAPINFOHEADER {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};

struct RGBQUAD {
  std::uint8_t rgbBlue;
  std::uint8_t rgbGreen;
  std::uint8_t rgbRed;
  std::uint8_t rgbReserved;
};

#pragma pack(pop)

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

namespace twain {

// One page as a source reads it: rows top first, tightly packed. Grey pages have one
// sample per pixel (1 bit: set = white, the first pixel in the high bit; or 8 bits), colour
// pages three 8-bit samples in red, green, blue order.
struct PageImage {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 8; // 1, 8 or 24
  double dpi = 0;       // 0: not known
  std::vector<std::uint8_t> rows;
};

// Bytes of one padded DIB row.
std::size_t DibStride(int width, int bitsPerPixel);

// The DIB block of a page: 8-bit grey with its 256-grey palette, 24-bit colour (samples
// swapped to blue, green, red), 1-bit with a black and a white palette entry. Null when the
// page is malformed or no memory could be had.
HGLOBAL MakeDib(const PageImage &page);

// A BMP file made of a DIB block (a file header before the block's DIB), or why not: the
// block does not start with a BITMAPINFOHEADER, or it is shorter than its header promises
// (or the file would pass 2 GB).
enum class DibFault { None, NotDib, Truncated };
struct BmpFile {
  DibFault fault = DibFault::None;
  std::vector<std::uint8_t> bytes;
};
BmpFile DibToBmpFile(std::span<const std::uint8_t> block);

} // namespace twain
