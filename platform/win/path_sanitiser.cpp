/*
 * Turns untrusted text into file name components by copying it one UTF-8 sequence at a time and
 * putting '_' in place of what a name may not hold. The keyed form shortens the name first and
 * then passes the joined text through the same routine. The relative path form splits its input,
 * refuses upward steps and sanitises the remaining parts one by one.
 */
#include <win/path_sanitiser.h>

#include <algorithm>
#include <string_view>

namespace win {
namespace {

constexpr char kReplacement = '_';

// Length of the valid UTF-8 sequence starting at text[0], 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text) {
  // Reads text[0] unconditionally, so the text must not be empty; both callers check their
  // position against the size first.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead < 0x80)
    return 1;
  // The high bits of the lead byte give the length, and its remaining bits start the code point.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length)
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80)
      return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Smallest code point for each length, indexed by length, which rejects overlong forms. The
  // bytes C0 AF decode to 0x2F, a '/', but that is below 0x80 for two bytes, so the result is 0.
  // Surrogates and values past 0x10FFFF are refused as well.
  const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < minimum[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

bool IsForbiddenAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F)
    return true;
  switch (c) {
  case '/':
  case '\\':
  case '<':
  case '>':
  case ':':
  case '"':
  case '|':
  case '?':
  case '*':
    return true;
  default:
    return false;
  }
}

} // namespace

std::string SanitisePathComponent(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  std::size_t i = 0;
  while (i < component.size()) {
    const std::size_t length = Utf8SequenceLength(component.substr(i));
    if (length == 0) {
      out.push_back(kReplacement);
      // Skips a single byte, so decoding picks up again at the next possible lead byte.
      ++i;
      continue;
    }
    if (length == 1 && IsForbiddenAscii(component[i]))
      out.push_back(kReplacement);
    else if (out.size() + length <= kMaxComponentBytes)
      out.append(component.substr(i, length));
    else
      break;
    i += length;
    if (out.size() >= kMaxComponentBytes)
      break;
  }
  // Trimming comes after the cut, so a blank or dot that the cut leaves at the end goes too. " a.
  // " gives first 1 and last 1, hence "a".
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::string(1, kReplacement);
  const std::size_t last = out.find_last_not_of(" .");
  if (last == std::string::npos || last < first)
    return std::string(1, kReplacement);
  return out.substr(first, last - first + 1);
}

std::string SanitiseKeyedComponent(std::string_view name, std::string_view key) {
  const std::string suffix = "[" + std::string(key) + "]";
  // Sanitising keeps the byte count (one '_' per byte replaced), so cutting the name on a
  // character boundary before sanitising leaves room for the whole key.
  if (name.size() + suffix.size() <= kMaxComponentBytes || suffix.size() >= kMaxComponentBytes)
    return SanitisePathComponent(std::string(name) + suffix);
  // A key of 8 bytes makes a suffix of 10, which leaves 190 bytes for the name.
  const std::size_t room = kMaxComponentBytes - suffix.size();
  std::size_t cut = 0;
  while (cut < name.size()) {
    // An invalid byte counts as one, matching the single '_' it will become.
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(name.substr(cut)), 1);
    if (cut + length > room)
      break;
    cut += length;
  }
  return SanitisePathComponent(std::string(name.substr(0, cut)) + suffix);
}

std::optional<std::filesystem::path> SanitiseRelativePath(std::string_view path) {
  std::filesystem::path result;
  std::size_t start = 0;
  // The "<=" lets the search finish on an empty last part: for "a/" the second round starts at 2,
  // finds nothing to add and moves start to 3.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // Tested on the raw part, since sanitising would turn ".." into "_" and hide the upward step.
    // A name such as "a..b" is an ordinary part.
    if (part == "..")
      return std::nullopt;
    if (!part.empty() && part != ".")
      result /= SanitisePathComponent(part);
    start = end + 1;
  }
  if (result.empty())
    return std::nullopt;
  return result;
}

} // namespace win
