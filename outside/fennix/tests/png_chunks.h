// Writing PNG files chunk by chunk, for test images no encoder would make.
#pragma once

#include <cstdint>
#include <string>

namespace fennix_test {

void AppendBigEndian(std::string &out, std::uint32_t value);
// One chunk: its length, type, data and the checksum over type and data.
void AppendChunk(std::string &png, const char *type, const std::string &data);
// A zlib stream of `count` zero bytes, deflated piece by piece (a gigabyte makes a megabyte).
std::string DeflatedZeros(std::uint64_t count);

} // namespace fennix_test
