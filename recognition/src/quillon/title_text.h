// The title text as read from a scan, compared with the template's.
#pragma once

#include <string>

namespace quillon {

// True when the title read (UTF-8, blanks removed) says what the template's title says. Print
// that looks alike is one: a dash and 一, however many in a row (——, 一一 and — are one dash), and
// a line to fill in (___) is paper to the reader, whether it reads it or not.
bool SameTitleText(const std::string &read, const std::string &expected);

} // namespace quillon
