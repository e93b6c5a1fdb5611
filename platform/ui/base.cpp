/*
 * Implements the toolkit's case-blind comparison and the searching, editing and formatting of its
 * text class. Positions and lengths count bytes. Out-of-range positions give an empty result or
 * -1, and both formatting methods run through one shared helper.
 */
#include <ui/base.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace DuiLib {

namespace {

int FormatInto(std::string &out, const char *format, va_list args) {
  va_list measure;
  // The first vsnprintf uses up its argument list, so measuring works on a copy and args stays
  // fresh for the second pass.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    out.clear();
    return 0;
  }
  // Formatting goes to a separate buffer because an argument may point into out itself, as when a
  // string is formatted with its own GetData(). The extra byte holds the terminator.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  out.assign(buffer.data(), static_cast<size_t>(length));
  return length;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int CDuiString::CompareNoCase(const char *text) const {
  std::string a = *this, b = text ? text : "";
  for (auto &c : a)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto &c : b)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a.compare(b);
}

CDuiString CDuiString::Mid(int position, int length) const {
  // substr throws when the position is past the end, so such calls are answered here.
  if (position < 0 || static_cast<size_t>(position) >= size())
    return {};
  return CDuiString(substr(static_cast<size_t>(position), length < 0 ? npos : ClampLength(length)));
}

CDuiString CDuiString::Right(int length) const {
  // Limiting n to size() keeps the subtraction below from wrapping.
  size_t n = std::min(size(), ClampLength(length));
  return CDuiString(substr(size() - n));
}

int CDuiString::Find(char ch, int start) const {
  if (start < 0)
    return -1;
  auto at = find(ch, static_cast<size_t>(start));
  return at == npos ? -1 : static_cast<int>(at);
}

int CDuiString::Find(const char *text, int start) const {
  if (start < 0 || !text)
    return -1;
  auto at = find(text, static_cast<size_t>(start));
  return at == npos ? -1 : static_cast<int>(at);
}

int CDuiString::Replace(const char *from, const char *to) {
  // An empty target would match at every position and the loop below would not end.
  if (!from || !*from)
    return 0;
  // Copies are taken because from and to may point into this string, which replace changes.
  std::string target = from, replacement = to ? to : "";
  int count = 0;
  // The search resumes after the inserted text, so replacing "a" with "aa" in "ba" stops at "baa"
  // after one change.
  for (size_t at = find(target); at != npos; at = find(target, at + replacement.size())) {
    replace(at, target.size(), replacement);
    ++count;
  }
  return count;
}

void CDuiString::MakeUpper() {
  for (auto &c : *this)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void CDuiString::MakeLower() {
  for (auto &c : *this)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

int CDuiString::Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatInto(*this, format, args);
  va_end(args);
  return length;
}

int CDuiString::SmallFormat(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatInto(*this, format, args);
  va_end(args);
  return length;
}

} // namespace DuiLib
