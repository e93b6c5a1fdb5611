// Parsing of skin attribute values: colours, rectangles, sizes, flags and numbers.
#pragma once

#include <ui/base.h>

#include <string_view>
#include <utility>
#include <vector>

namespace DuiLib {

// "#AARRGGBB", "#RRGGBB" (opaque), "0xAARRGGBB" or a decimal number.
DWORD ParseColor(std::string_view text);
RECT ParseRect(std::string_view text);
SIZE ParseSize(std::string_view text);
bool ParseBool(std::string_view text);
int ParseInt(std::string_view text, int fallback = 0);

// Splits `name="value" name2='value2'` lists (both quote kinds) into pairs.
std::vector<std::pair<std::string, std::string>> ParseAttributeList(std::string_view list);

} // namespace DuiLib
