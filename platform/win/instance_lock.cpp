#include "instance_lock.h"

#include <win/folders.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// The folder, created 0700 when missing; empty unless it is a real folder (not a link) of
// this user, and then only reachable by this user.
std::filesystem::path PrivateFolder(const std::filesystem::path &folder) {
  ::mkdir(folder.c_str(), 0700);
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid())
    return {};
  if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return {};
  return folder;
}

} // namespace

std::filesystem::path RuntimeFolder(std::string_view program) {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/')
    return runtime;
  // No runtime folder: a private one of our own in the shared temporary folder. Another
  // user may have taken its name first; then one in the user's own state folder, which
  // nobody else can plant anything in.
  const std::string name = std::string(program) + "-" + std::to_string(::geteuid());
  if (std::filesystem::path folder = PrivateFolder(TempFolder() / name); !folder.empty())
    return folder;
  std::error_code ignored;
  std::filesystem::create_directories(StateFolder(), ignored);
  return PrivateFolder(StateFolder() / (name + ".run"));
}

InstanceLock::InstanceLock(const std::filesystem::path &folder, std::string_view name) {
  if (folder.empty())
    return;
  const std::filesystem::path lock = folder / (std::string(name) + ".lock");
  const int file = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0)
    return;
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    ::close(file);
    return;
  }
  m_file = file;
}

InstanceLock::~InstanceLock() {
  if (m_file >= 0)
    ::close(m_file);
}

} // namespace win
