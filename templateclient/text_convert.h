// Text conversions of the template client: narrow text is UTF-8, window texts are wide.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

std::string wstringToString(std::wstring_view text);
std::wstring stringToWstring(std::string_view text);

// printf-style formatting of integers into a text; throws std::runtime_error
// "Error during formatting." when the formatter reports an error.
template <typename... Args> std::string string_format(const std::string &format, Args... args) {
  static_assert((std::is_integral_v<Args> && ...), "string_format formats integers");
  const int size = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (size < 0)
    throw std::runtime_error("Error during formatting.");
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  if (std::snprintf(text.data(), text.size(), format.c_str(), args...) < 0)
    throw std::runtime_error("Error during formatting.");
  text.resize(static_cast<std::size_t>(size));
  return text;
}
