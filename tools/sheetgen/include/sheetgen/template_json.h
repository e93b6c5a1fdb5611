// The template text as the template editor stores it and the recognition library reads it.
#pragma once

#include <string>

#include "sheetgen/sheet_template.h"

namespace sheetgen {

// Page keys of volume A: volume in the high word, side (1 front, 2 back) in the low word.
constexpr int kFrontPageKey = 0x10001;
constexpr int kBackPageKey = 0x10002;

// A JSON array of the two page objects, compact, on one line followed by a line feed.
std::string TemplateToJson(const SheetTemplate &sheet);
// The same pages as two paper volumes: volume A's two page objects, then each again as
// volume B (page key plus 0x10000, the volume box named "B"), as the TemplateToJson text.
std::string TwoVolumeTemplateJson(const SheetTemplate &sheet);

} // namespace sheetgen
