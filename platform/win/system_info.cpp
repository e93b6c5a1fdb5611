/*
 * Reads memory figures from meminfo text and asks statvfs for free disk space. ReadMemoryStatus
 * loads the file and leaves the parsing to ParseMemInfo, which needs both fields; failures come
 * back as an empty optional.
 */
#include <win/system_info.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/statvfs.h>

namespace win {
namespace fs = std::filesystem;

namespace {

// The number of kibibytes of a "Name:   1234 kB" line, in bytes.
std::optional<std::uint64_t> MemInfoField(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The colon must follow directly, so a longer name that merely starts with this one is passed
    // over; the size test guards the index.
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':')
      continue;
    line.remove_prefix(name.size() + 1);
    const std::size_t digits = line.find_first_not_of(' ');
    if (digits == std::string_view::npos)
      return std::nullopt;
    std::uint64_t kib = 0;
    // Stops at the first non-digit, so " kB" is ignored: 1234 kB gives 1263616 bytes.
    const auto [ptr, error] = std::from_chars(line.data() + digits, line.data() + line.size(), kib);
    if (error != std::errc())
      return std::nullopt;
    return kib * 1024;
  }
  return std::nullopt;
}

} // namespace

std::optional<MemoryStatus> ParseMemInfo(std::string_view text) {
  const std::optional<std::uint64_t> total = MemInfoField(text, "MemTotal");
  const std::optional<std::uint64_t> available = MemInfoField(text, "MemAvailable");
  if (!total || !available)
    return std::nullopt;
  return MemoryStatus{*total, *available};
}

std::optional<MemoryStatus> ReadMemoryStatus(const fs::path &memInfo) {
  std::ifstream in(memInfo);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMemInfo(text.str());
}

std::optional<std::uint64_t> FreeDiskBytes(const fs::path &folder) {
  std::error_code error;
  fs::path existing = fs::absolute(folder, error);
  if (error)
    return std::nullopt;
  // Climbs to the nearest existing folder; has_relative_path is false at the root, which ends the
  // loop.
  while (!fs::exists(existing, error) && existing.has_relative_path())
    existing = existing.parent_path();
  struct statvfs info {};
  if (::statvfs(existing.c_str(), &info) != 0)
    return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes open to unprivileged users.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

} // namespace win
