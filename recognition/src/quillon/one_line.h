// A reason as one line of a report: its line breaks (with the blanks around them) become single
// spaces and no blanks end it. Header-only: the library and its command-line program both
// report reasons.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

inline std::string OneLine(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r' && c != '\t') {
      line.push_back(c);
      continue;
    }
    // A break and the blanks around it become one space.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    while (i + 1 < text.size() &&
           std::string_view("\n\r\t ").find(text[i + 1]) != std::string_view::npos)
      ++i;
    if (!line.empty())
      line.push_back(' ');
  }
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

} // namespace quillon
