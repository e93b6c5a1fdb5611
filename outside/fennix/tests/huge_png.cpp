/*
 * Assembles a black PNG of any declared size in memory from the signature and three chunks, its
 * pixel data being nothing but deflated zeros.
 */
#include "huge_png.h"

#include "png_chunks.h"

#include <string>

namespace {

using fennix_test::AppendBigEndian;
using fennix_test::AppendChunk;
using fennix_test::DeflatedZeros;

// bitDepth and colourType as the header gives them; rowBytes without the filter byte.
std::vector<unsigned char> BlackPng(std::uint32_t width, std::uint32_t height, char bitDepth,
                                    char colourType, std::size_t rowBytes) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendBigEndian(header, width);
  AppendBigEndian(header, height);
  header += bitDepth;
  header += colourType;
  header += std::string(3, '\0'); // deflate, adaptive filters, no interlace
  AppendChunk(png, "IHDR", header);
  // Each row has one filter byte before its pixels: 30000 one-bit pixels make 3751 bytes. The
  // product is taken in 64 bits because large pictures exceed 32.
  AppendChunk(png, "IDAT", DeflatedZeros(std::uint64_t{height} * (1 + rowBytes)));
  AppendChunk(png, "IEND", "");
  return std::vector<unsigned char>(png.begin(), png.end());
}

} // namespace

std::vector<unsigned char> BlackPngOfOneBit(std::uint32_t width, std::uint32_t height) {
  // Rounds up to whole bytes: 9 pixels take 2.
  return BlackPng(width, height, 1, 0, (std::size_t(width) + 7) / 8);
}

std::vector<unsigned char> BlackPngOf16BitRgb(std::uint32_t width, std::uint32_t height) {
  return BlackPng(width, height, 16, 2, std::size_t(width) * 6);
}
