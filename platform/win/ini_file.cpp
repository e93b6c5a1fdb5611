/*
 * Parses ini text in one pass into a map of sections and answers lookups from it. ReadIniString
 * and ReadIniInt load and parse the file anew on every call, so they see its present content at
 * the cost of a full read per value. A caller after many values can keep the document LoadIniFile
 * returns. An unreadable file, a missing section and a missing key end alike in the caller's
 * default.
 */
#include <win/ini_file.h>

#include <charconv>
#include <string>

#include <win/file_ops.h>

namespace win {
namespace {

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

// At most maxBytes bytes of UTF-8 text, not cutting a character in two.
std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes)
    return std::string(text);
  std::size_t end = maxBytes;
  // Steps back while the first byte left out continues a character: "é" is C3 A9, so a limit of 1
  // finds A9 and cuts to nothing. text[end] exists because the text is longer than maxBytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return std::string(text.substr(0, end));
}

} // namespace

IniDocument IniDocument::Parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  IniDocument document;
  Keys *current = nullptr;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#')
      continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // Without a section, the keys that follow are dropped instead of landing in the section
        // before the broken header.
        current = nullptr;
        continue;
      }
      // A section name met again continues the earlier section. The pointer stays good while
      // sections are added, since a map does not move its elements.
      current = &document.sections_[std::string(Trim(line.substr(1, close - 1)))];
      continue;
    }
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos)
      continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty())
      continue;
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    current->try_emplace(std::string(key), Unquote(Trim(line.substr(equals + 1))));
  }
  return document;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  const auto found = sections_.find(section);
  if (found == sections_.end())
    return std::nullopt;
  const auto value = found->second.find(key);
  if (value == found->second.end())
    return std::nullopt;
  return value->second;
}

bool IniDocument::HasSection(std::string_view section) const {
  return sections_.find(section) != sections_.end();
}

std::optional<IniDocument> LoadIniFile(const std::filesystem::path &file) {
  const std::optional<std::vector<std::byte>> bytes = ReadFileBytes(file);
  if (!bytes)
    return std::nullopt;
  return IniDocument::Parse(
      std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
}

std::string ReadIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, const std::filesystem::path &file,
                          std::size_t bufferSize) {
  // A size of 0 would wrap around to a huge limit if 1 were taken from it.
  const std::size_t maxBytes = bufferSize > 0 ? bufferSize - 1 : 0;
  if (const std::optional<IniDocument> document = LoadIniFile(file))
    if (const std::optional<std::string> value = document->Get(section, key))
      return CutUtf8(*value, maxBytes);
  return CutUtf8(defaultValue, maxBytes);
}

int ReadIniInt(std::string_view section, std::string_view key, int defaultValue,
               const std::filesystem::path &file) {
  const std::optional<IniDocument> document = LoadIniFile(file);
  const std::optional<std::string> value =
      document ? document->Get(section, key) : std::optional<std::string>();
  if (!value)
    return defaultValue;
  int number = 0;
  const char *begin = value->data();
  // from_chars takes a minus sign but no plus.
  if (!value->empty() && *begin == '+')
    ++begin;
  // The result is not checked because number keeps its 0 on failure: "12abc" gives 12, "abc" 0,
  // and a value too large for int also 0.
  std::from_chars(begin, value->data() + value->size(), number);
  return number;
}

std::filesystem::path IniPathForProgram(const std::filesystem::path &program) {
  std::filesystem::path ini = program;
  const std::string name = program.filename().string();
  const std::size_t dot = name.rfind('.');
  // A leading dot is no extension: ".tool" becomes ".tool.ini", while "a.b.exe" becomes "a.b.ini".
  if (dot == std::string::npos || dot == 0)
    ini += ".ini";
  else
    ini.replace_filename(name.substr(0, dot) + ".ini");
  return ini;
}

} // namespace win
