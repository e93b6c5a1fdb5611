// GUIDs and UUIDs from the system's random UUID generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <win/error_codes.h>

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend bool operator==(const GUID &, const GUID &) = default;
};
using CLSID = GUID;

// A new random GUID: S_OK, or E_INVALIDARG without a GUID to fill.
HRESULT CoCreateGuid(GUID *guid);

namespace win {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case, without braces.
std::string GuidToText(const GUID &guid);
// A new UUID as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case.
std::string NewUuidText();
// True for exactly the 36-character 8-4-4-4-12 hexadecimal form (either case, no braces).
bool IsGuidText(std::string_view text);
// The GUID of a text in that form.
std::optional<GUID> ParseGuidText(std::string_view text);

} // namespace win
