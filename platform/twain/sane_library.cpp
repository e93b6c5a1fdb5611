#include <twain/sane_library.h>

#include <sane/sane.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace twain {

namespace {
int g_users = 0; // guarded by LibraryMutex()
} // namespace

std::mutex &SaneUse::LibraryMutex() {
  // Never destroyed: a use held by a process-wide object ends after static destruction began.
  static std::mutex &mutex = *new std::mutex;
  return mutex;
}

SaneUse::SaneUse() {
  std::lock_guard lock(LibraryMutex());
  if (g_users == 0) {
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
      return;
  }
  ++g_users;
  m_ok = true;
}

SaneUse::~SaneUse() {
  if (!m_ok)
    return;
  std::lock_guard lock(LibraryMutex());
  if (--g_users == 0)
    sane_exit();
}

std::string SaneConfigurationStamp() {
  // The folders SANE reads: SANE_CONFIG_DIR's, and its own after a trailing colon or alone.
  const char *variable = std::getenv("SANE_CONFIG_DIR");
  std::string folders = variable ? variable : "";
  if (folders.empty() || folders.back() == ':')
    folders += "/etc/sane.d";
  std::ostringstream stamp;
  std::stringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    stamp << folder << '\n';
    for (const std::filesystem::path &dir :
         {std::filesystem::path(folder), std::filesystem::path(folder) / "dll.d"}) {
      std::error_code error;
      for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
        std::error_code ignored;
        stamp << entry.path().filename().string() << ' ' << entry.file_size(ignored) << ' '
              << entry.last_write_time(ignored).time_since_epoch().count() << '\n';
      }
    }
  }
  return stamp.str();
}

} // namespace twain
