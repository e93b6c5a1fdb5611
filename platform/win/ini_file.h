// Read-only ini files, read as GetPrivateProfileString reads them: "[section]" lines and
// "key=value" lines, names compared without regard to ASCII case, blanks around names and
// values trimmed, one pair of surrounding double quotes removed, ';' and '#' lines are
// comments, the first occurrence of a key wins. Files are UTF-8, with or without BOM.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <win/case_insensitive.h>

namespace win {

class IniDocument {
public:
  static IniDocument Parse(std::string_view text);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;

private:
  using Keys = std::map<std::string, std::string, CaseInsensitiveLess>;
  std::map<std::string, Keys, CaseInsensitiveLess> sections_;
};

// Nothing when the file cannot be read.
std::optional<IniDocument> LoadIniFile(const std::filesystem::path &file);

// The value, or the default when the file, section or key is missing; cut to at most
// bufferSize - 1 bytes on a character boundary, as a caller's buffer of that size holds.
std::string ReadIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, const std::filesystem::path &file,
                          std::size_t bufferSize = 512);

// The value's leading decimal integer (0 when it has none), or the default when missing.
int ReadIniInt(std::string_view section, std::string_view key, int defaultValue,
               const std::filesystem::path &file);

// The ini file of a program: the program path with its file name's extension (from the
// name's last '.') replaced by ".ini", or ".ini" appended when the name has no '.'.
std::filesystem::path IniPathForProgram(const std::filesystem::path &program);

} // namespace win
