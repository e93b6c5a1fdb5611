/*
 * Formats text in two passes, measuring and then writing, and cuts strings apart by searching for
 * separators. The functions share no state and return new strings or containers. Both colon
 * functions go through ColonPart and differ only in how part 3 is treated.
 */
#include "texthelpers.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <stdexcept>

std::string FormatText(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  // Measuring uses up a va_list, so it works on a copy and `arguments` stays fresh for the second
  // pass.
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length < 0) {
    va_end(arguments);
    throw std::runtime_error("Error during formatting.");
  }
  // One byte more for the terminating zero, cut off again below: "%d" with 42 measures 2, writes
  // into 3 and ends at 2.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::vector<std::string> SplitString(const std::string &text, char delimiter) {
  std::vector<std::string> fields;
  std::istringstream stream(text);
  std::string field;
  while (std::getline(stream, field, delimiter))
    fields.push_back(field);
  return fields;
}

std::map<std::string, std::string> SplitUrlQuery(const std::string &url) {
  std::map<std::string, std::string> query;
  const std::size_t mark = url.find('?');
  if (mark == std::string::npos)
    return query;
  std::size_t start = mark + 1;
  while (start <= url.size()) {
    std::size_t end = url.find('&', start);
    if (end == std::string::npos)
      end = url.size();
    const std::string field = url.substr(start, end - start);
    const std::size_t equals = field.find('=');
    if (equals != std::string::npos)
      query[field.substr(0, equals)] = field.substr(equals + 1);
    start = end + 1;
  }
  return query;
}

namespace {

std::string ColonPart(const std::string &text, int part, bool partThreeIsFirst) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0)
    return text;
  if (part == 1 || (part == 3 && partThreeIsFirst))
    return text.substr(0, colon);
  // Only the first colon splits: "7:8:9" gives "8:9" here.
  if (part == 2)
    return text.substr(colon + 1);
  return text;
}

} // namespace

std::string GetColonPart(const std::string &text, int part) { return ColonPart(text, part, true); }

std::string GetColonPart2(const std::string &text, int part) {
  return ColonPart(text, part, false);
}
