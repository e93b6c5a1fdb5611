/*
 * Builds the parts of a PNG file as strings: big-endian numbers, checksummed chunks and a zlib
 * stream of zeros. The zeros are fed from one reused megabyte buffer, so the uncompressed data is
 * never held whole.
 */
#include "png_chunks.h"

#include <algorithm>
#include <vector>

#include <zlib.h>

namespace fennix_test {

void AppendBigEndian(std::string &out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

void AppendChunk(std::string &png, const char *type, const std::string &data) {
  // The length counts the data alone, without the four type bytes: 13 for an IHDR.
  AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  png += typed;
  AppendBigEndian(png, static_cast<std::uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef *>(typed.data()), typed.size())));
}

std::string DeflatedZeros(std::uint64_t count) {
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  const std::vector<Bytef> zeros(1 << 20, 0);
  std::vector<Bytef> out(1 << 16);
  std::string compressed;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const std::uint64_t piece = std::min<std::uint64_t>(count, zeros.size());
    count -= piece;
    // The piece that brings the count to zero also ends the stream; a count of zero still runs
    // once and gives a valid empty stream.
    flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = const_cast<Bytef *>(zeros.data());
    stream.avail_in = static_cast<uInt>(piece);
    // A completely filled output buffer may mean more is waiting, so repeat until space is left.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      compressed.append(reinterpret_cast<char *>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return compressed;
}

} // namespace fennix_test
