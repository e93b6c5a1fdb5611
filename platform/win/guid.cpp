/*
 * Makes GUIDs from random bytes or from text, and writes them back as text. Both sources end in
 * GuidFromBytes, which takes sixteen bytes in the order the text shows them, so ParseGuidText
 * gives back the GUID that GuidToText printed. No state is kept between calls.
 */
#include <win/guid.h>

#include <cstdio>

#include <uuid/uuid.h>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

GUID GuidFromBytes(const std::uint8_t *bytes) {
  GUID guid;
  // Shifts make the first byte the highest whatever the machine's byte order: 00 11 22 33 gives
  // 0x00112233, where a plain copy would swap it on a little-endian one.
  guid.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i)
    guid.Data4[i] = bytes[8 + i];
  return guid;
}

} // namespace

HRESULT CoCreateGuid(GUID *guid) {
  if (guid == nullptr)
    return E_INVALIDARG;
  uuid_t bytes;
  uuid_generate_random(bytes);
  *guid = GuidFromBytes(bytes);
  return S_OK;
}

namespace win {

std::string GuidToText(const GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string NewUuidText() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  char text[37];
  uuid_unparse_lower(bytes, text);
  return text;
}

bool IsGuidText(std::string_view text) {
  if (text.size() != 36)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : HexValue(text[i]) < 0)
      return false;
  }
  return true;
}

std::optional<GUID> ParseGuidText(std::string_view text) {
  // Once this passes, the loop may read digit pairs without testing for the end or for HexValue's
  // -1.
  if (!IsGuidText(text))
    return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t at = 0;
  for (std::uint8_t &byte : bytes) {
    // Hyphens stand at 8, 13, 18 and 23, after whole pairs, so one test before each pair meets
    // them.
    if (text[at] == '-')
      ++at;
    byte = static_cast<std::uint8_t>(HexValue(text[at]) << 4 | HexValue(text[at + 1]));
    at += 2;
  }
  return GuidFromBytes(bytes);
}

} // namespace win
