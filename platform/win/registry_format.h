// The on-disk form of the user's registry stand-in: keys holding named values, each a
// type number and raw bytes kept exactly as written. Key and value names compare without
// regard to ASCII case, as the registry's do.
//
// File layout (all integers 32-bit little-endian):
//   "VREG" version(=1) keyCount
//   per key:   nameLength name valueCount
//   per value: nameLength name type dataLength data
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/case_insensitive.h>

namespace win {

struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

using RegistryValues = std::map<std::string, RegistryValue, CaseInsensitiveLess>;
using RegistryTree = std::map<std::string, RegistryValues, CaseInsensitiveLess>;

std::string SerialiseRegistry(const RegistryTree &tree);
// Nothing when the bytes are not a complete registry file.
std::optional<RegistryTree> ParseRegistry(std::string_view bytes);

// A key path with '/' read as '\', empty parts dropped: "Software\VARNEL".
std::string NormaliseKeyPath(std::string_view path);

} // namespace win
