/*
 * Passes each text to the win code-page conversions with the source and target page fixed per
 * function; the two functions taking a raw pointer check it first, so null gives an empty string
 * instead of reaching the conversion.
 */
#include "textconvert.h"

#include <win/code_page.h>

std::string AnsiToUtf8(std::string_view text) {
  return win::ConvertCodePage(text, CP_ACP, CP_UTF8);
}

std::string Utf8ToAnsi(std::string_view text) {
  return win::ConvertCodePage(text, CP_UTF8, CP_ACP);
}

std::wstring AnsiToWide(const char *text) {
  return text == nullptr ? std::wstring() : win::MultiByteToWide(text, CP_ACP);
}

std::wstring AnsiToWide(const std::string &text) { return win::MultiByteToWide(text, CP_ACP); }

std::string WideToOem(const wchar_t *text) {
  return text == nullptr ? std::string() : win::WideToMultiByte(text, CP_OEMCP);
}

std::string WcsToMbs(std::wstring_view text) { return win::WideToMultiByte(text, CP_ACP); }

std::wstring MbsToWcs(std::string_view text) { return win::MultiByteToWide(text, CP_ACP); }
