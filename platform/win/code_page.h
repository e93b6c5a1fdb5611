// Code-page conversions. The platform's "ANSI" and "OEM" code pages are UTF-8, so narrow
// text inside the programs is UTF-8; GBK (code page 936) is spoken only where a peer or a
// rule needs it. Wide text is std::wstring (one wchar_t per code point); UTF-16 is
// std::u16string. Conversions never fail: bytes that cannot be decoded become U+FFFD and
// characters the target cannot hold become '?', as the system conversions do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <win/types.h>

inline constexpr UINT CP_ACP = 0;      // the ANSI code page: UTF-8 here
inline constexpr UINT CP_OEMCP = 1;    // the OEM code page: UTF-8 here
inline constexpr UINT CP_UTF8 = 65001; // UTF-8

namespace win {

inline constexpr UINT kCodePageGbk = 936; // Chinese Simplified (GBK)

// Narrow text in a code page to wide text, and back.
std::wstring MultiByteToWide(std::string_view text, unsigned codePage);
std::string WideToMultiByte(std::wstring_view text, unsigned codePage);

// Narrow text from one code page to another.
std::string ConvertCodePage(std::string_view text, unsigned fromCodePage, unsigned toCodePage);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Bytes the UTF-8 text takes in GBK: a rule that counts ANSI bytes counts these, so a
// Chinese character counts two. A character GBK cannot hold counts one (its '?').
std::size_t GbkByteLength(std::string_view utf8);

} // namespace win
