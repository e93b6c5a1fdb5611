#include "png_chunks.h"

#include <zlib.h>

namespace fennix_test {

void AppendBigEndian(std::string &out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

void AppendChunk(std::string &png, const char *type, const std::string &data) {
  AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  png += typed;
  AppendBigEndian(png, static_cast<std::uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef *>(typed.data()), typed.size())));
}

} // namespace fennix_test
