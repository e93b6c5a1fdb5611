// Conversions between the ANSI code page (UTF-8 on this platform), UTF-8 and wide text at
// the platform and database boundary. Results hold the converted text alone, never a
// terminating zero; what the target cannot hold is replaced, never reported.
#pragma once

#include <string>
#include <string_view>

std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
std::wstring AnsiToWide(const char *text);
std::wstring AnsiToWide(const std::string &text);
// The OEM code page is UTF-8 on this platform as well.
std::string WideToOem(const wchar_t *text);
// Wide text to and from the multibyte text of the Chinese locale, which is the ANSI code
// page here; the process locale is not switched, so other threads are not disturbed.
std::string WcsToMbs(std::wstring_view text);
std::wstring MbsToWcs(std::string_view text);
