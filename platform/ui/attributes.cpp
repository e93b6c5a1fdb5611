/*
 * Turns the text of skin attributes into colours, rectangles, sizes, flags, numbers and name-value
 * pairs. The parsers keep no state and report no errors: malformed text yields zero, false, a
 * fallback or the pairs read so far. Rectangles and sizes share one number reader.
 */
#include <ui/attributes.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

namespace DuiLib {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Fields that are absent or follow unreadable text stay zero, so the result has count entries
// whatever the input: "4, 8" with count 4 gives 4, 8, 0, 0.
std::vector<long> Numbers(std::string_view text, size_t count) {
  std::vector<long> values(count, 0);
  // strtol needs a terminating zero, which a string_view does not promise.
  std::string copy(text);
  const char *p = copy.c_str();
  for (size_t i = 0; i < count && *p; ++i) {
    char *end = nullptr;
    values[i] = std::strtol(p, &end, 10);
    if (end == p)
      break;
    p = end;
    while (*p && (*p == ',' || std::isspace(static_cast<unsigned char>(*p))))
      ++p;
  }
  return values;
}

} // namespace

DWORD ParseColor(std::string_view text) {
  text = Trim(text);
  if (text.empty())
    return 0;
  int base = 10;
  if (text.front() == '#') {
    text.remove_prefix(1);
    base = 16;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc())
    return 0;
  // Six hex digits carry no alpha, so they are made opaque: "#112233" becomes 0xFF112233. Eight
  // digits keep their own alpha, even zero.
  if (base == 16 && end - text.data() == 6)
    value |= 0xFF000000UL;
  return static_cast<DWORD>(value);
}

RECT ParseRect(std::string_view text) {
  auto v = Numbers(text, 4);
  return MakeRect(v[0], v[1], v[2], v[3]);
}

SIZE ParseSize(std::string_view text) {
  auto v = Numbers(text, 2);
  SIZE size;
  size.cx = v[0];
  size.cy = v[1];
  return size;
}

bool ParseBool(std::string_view text) { return EqualsNoCase(Trim(text), "true"); }

// Reads a leading number and ignores what follows it: "12px" gives 12. Text that does not start
// with a number, or one too large for int, gives the fallback.
int ParseInt(std::string_view text, int fallback) {
  text = Trim(text);
  int value = fallback;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : fallback;
}

std::vector<std::pair<std::string, std::string>> ParseAttributeList(std::string_view list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i])))
      ++i;
    size_t nameStart = i;
    while (i < list.size() && list[i] != '=' && !std::isspace(static_cast<unsigned char>(list[i])))
      ++i;
    std::string name(list.substr(nameStart, i - nameStart));
    while (i < list.size() && (list[i] == '=' || std::isspace(static_cast<unsigned char>(list[i]))))
      ++i;
    // A value without quotes ends the parse; pairs found before it are kept.
    if (i >= list.size() || (list[i] != '"' && list[i] != '\''))
      break;
    char quote = list[i++];
    size_t valueStart = i;
    // Only the opening kind of quote closes the value, so the other kind may appear inside.
    // Without a closing quote the value runs to the end of the list.
    while (i < list.size() && list[i] != quote)
      ++i;
    if (!name.empty())
      pairs.emplace_back(std::move(name), std::string(list.substr(valueStart, i - valueStart)));
    ++i;
  }
  return pairs;
}

} // namespace DuiLib
