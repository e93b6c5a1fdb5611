/*
 * Registers the program in two steps: a desktop entry of its own, then one line merged into the
 * user's mimeapps.list. The entry goes first, so the list is not pointed at an entry that failed
 * to be written. Running it again with the same program changes nothing, since an equal entry is
 * not rewritten and a list that has a default for the scheme is left alone.
 */
#include "urlscheme.h"

#include "launchargs.h"

#include <win/folders.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

constexpr char kDesktopFile[] = "varnel-url.desktop";

std::string MimeType() { return std::string("x-scheme-handler/") + kUrlScheme; }

// A desktop entry's quoted argument: backslash before ", `, $ and \.
std::string QuotedExecArgument(const std::string &text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A file that cannot be opened reads as empty text: a missing entry then differs and is written,
// and a missing list starts with no lines.
std::string ReadFile(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file by way of a temporary one beside it.
bool WriteFileAtomically(const std::filesystem::path &file, const std::string &text) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  std::filesystem::path temporary = file;
  temporary += ".new";
  {
    // The inner scope closes the stream before the rename. A failed write or flush returns early,
    // leaving the old file as it was.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush())
      return false;
  }
  std::filesystem::rename(temporary, file, error);
  return !error;
}

// mimeapps.list with the scheme's default set, or nothing when a default is there already.
std::optional<std::string> WithDefaultHandler(const std::string &list) {
  std::istringstream in(list);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  const std::string key = MimeType() + "=";
  const std::string entry = key + kDesktopFile;
  bool inDefaults = false;
  // Index at which to insert, just after the section's last non-empty line; -1 while no section is
  // found. With header, one entry, a blank line and another header, it goes 1, then 2, and the new
  // line lands before the blank.
  int sectionEnd = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (!line.empty() && line[0] == '[') {
      if (inDefaults)
        break;
      inDefaults = line == "[Default Applications]";
      if (inDefaults)
        sectionEnd = static_cast<int>(i) + 1;
      continue;
    }
    if (inDefaults) {
      // The key includes "=", so a longer scheme name does not match. Our own line matches too,
      // which avoids a rewrite.
      if (line.compare(0, key.size(), key) == 0)
        return std::nullopt; // the user's choice stands
      if (!line.empty())
        sectionEnd = static_cast<int>(i) + 1;
    }
  }
  if (sectionEnd < 0) {
    if (!lines.empty() && !lines.back().empty())
      lines.push_back("");
    lines.push_back("[Default Applications]");
    lines.push_back(entry);
  } else {
    lines.insert(lines.begin() + sectionEnd, entry);
  }
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

} // namespace

std::string UrlSchemeDesktopEntry(const std::filesystem::path &program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=ruvezo\n"
         "Comment=Exam scanning client\n"
         "Exec=" +
         QuotedExecArgument(program.string()) +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         MimeType() + ";\n";
}

bool InstallUrlSchemeHandler(const std::filesystem::path &program) {
  const std::filesystem::path entryFile = win::LocalAppDataFolder() / "applications" / kDesktopFile;
  const std::string entry = UrlSchemeDesktopEntry(program);
  if (ReadFile(entryFile) != entry && !WriteFileAtomically(entryFile, entry))
    return false;
  const std::filesystem::path listFile = win::ConfigFolder() / "mimeapps.list";
  if (const auto list = WithDefaultHandler(ReadFile(listFile)))
    WriteFileAtomically(listFile, *list);
  return true;
}
