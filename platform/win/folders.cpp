/*
 * Finds folders from environment variables, with fixed fallbacks, and the program's own place from
 * /proc. Nothing is cached or created: each call looks again, and a caller must create a returned
 * folder that is missing.
 */
#include <win/folders.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace win {
namespace {

// An empty path stands for unset, empty or relative, and tells callers to use their fallback.
std::filesystem::path AbsoluteFromEnvironment(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || value[0] != '/')
    return {};
  return std::filesystem::path(value);
}

std::filesystem::path XdgFolder(const char *name, const char *homeRelative) {
  std::filesystem::path folder = AbsoluteFromEnvironment(name);
  return folder.empty() ? HomeFolder() / homeRelative : folder;
}

} // namespace

// Empty when the link can't be read; ProgramFolder is then empty too.
std::filesystem::path ModuleFileName() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::filesystem::path ProgramFolder() { return ModuleFileName().parent_path(); }

std::filesystem::path HomeFolder() {
  std::filesystem::path home = AbsoluteFromEnvironment("HOME");
  if (!home.empty())
    return home;
  // Reached when HOME is unusable; without a password entry the home is "/", so the result is
  // never empty through a missing entry.
  const passwd *entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? std::filesystem::path(entry->pw_dir)
                                                      : std::filesystem::path("/");
}

std::filesystem::path LocalAppDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path StateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path TempFolder() {
  std::filesystem::path folder = AbsoluteFromEnvironment("TMPDIR");
  return folder.empty() ? std::filesystem::path("/tmp") : folder;
}

std::filesystem::path WritableProgramFolder(std::string_view program) {
  const std::filesystem::path folder = ProgramFolder();
  // Creating files in a folder takes both write and search permission, hence the two flags.
  if (!folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0)
    return folder;
  return StateFolder() / std::string(program);
}

} // namespace win
