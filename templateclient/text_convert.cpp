/*
 * Converts both ways through CP_ACP, so the two functions must change together.
 */
#include "text_convert.h"

#include <win/code_page.h>

std::string wstringToString(std::wstring_view text) { return win::WideToMultiByte(text, CP_ACP); }

std::wstring stringToWstring(std::string_view text) { return win::MultiByteToWide(text, CP_ACP); }
