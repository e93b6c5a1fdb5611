#include "huge_png.h"

#include "png_chunks.h"

#include <string>

#include <zlib.h>

namespace {

using fennix_test::AppendBigEndian;
using fennix_test::AppendChunk;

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
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  const std::string row(1 + rowBytes, '\0');
  std::string compressed;
  std::vector<unsigned char> out(1 << 16);
  for (std::uint32_t y = 0; y < height; ++y) {
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.data()));
    stream.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      compressed.append(reinterpret_cast<char *>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  AppendChunk(png, "IDAT", compressed);
  AppendChunk(png, "IEND", "");
  return std::vector<unsigned char>(png.begin(), png.end());
}

} // namespace

std::vector<unsigned char> BlackPngOfOneBit(std::uint32_t width, std::uint32_t height) {
  return BlackPng(width, height, 1, 0, (std::size_t(width) + 7) / 8);
}

std::vector<unsigned char> BlackPngOf16BitRgb(std::uint32_t width, std::uint32_t height) {
  return BlackPng(width, height, 16, 2, std::size_t(width) * 6);
}
