/*
 * Seals and opens a password with a key kept in a separate file. Sealing reads that key and makes
 * a new one when ReadKey refuses what it finds. Opening only reads, since a fresh key could not
 * open bytes sealed earlier. For the same reason, replacing the key makes previously stored bytes
 * unreadable.
 */
#include "rememberedpassword.h"

#include <net/crypto.h>
#include <win/folders.h>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kKeyBytes = 32;
// Binds the sealed bytes to their use: they open as nothing else.
constexpr char kAssociated[] = "varnel LoginPass 1";

// Closes the descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return m_fd; }

private:
  int m_fd;
};

// The existing key, when it is whole and private to this user.
std::optional<std::string> ReadKey(const std::filesystem::path &file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read.
  // Mode 0640 & 077 leaves 040 and is refused; 0600 leaves 0 and passes.
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & 077) != 0 ||
      status.st_size != static_cast<off_t>(kKeyBytes))
    return std::nullopt;
  std::string key(kKeyBytes, '\0');
  if (::read(fd.get(), key.data(), kKeyBytes) != static_cast<ssize_t>(kKeyBytes))
    return std::nullopt;
  return key;
}

// A new key, written to a private temporary file and renamed over the old one.
std::optional<std::string> MakeKey(const std::filesystem::path &file) {
  // Not examined: if the folder is missing, opening the temporary file fails and ends the attempt.
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  ::chmod(file.parent_path().c_str(), 0700);
  const auto key = net::RandomBytes(kKeyBytes);
  if (!key)
    return std::nullopt;
  std::filesystem::path temporary = file;
  temporary += ".new";
  ::unlink(temporary.c_str());
  {
    // O_EXCL refuses an existing name, hence the unlink of any leftover before it. The inner scope
    // closes the file before the rename.
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0 ||
        ::write(fd.get(), key->data(), kKeyBytes) != static_cast<ssize_t>(kKeyBytes) ||
        ::fsync(fd.get()) != 0) {
      ::unlink(temporary.c_str());
      return std::nullopt;
    }
  }
  // The key is fully written and synced by now, and a rename within one folder swaps it in whole,
  // so readers see the old key or the new one.
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  return key;
}

} // namespace

std::filesystem::path RememberedPasswordKeyFile() {
  return win::ConfigFolder() / "varnel" / "login.key";
}

std::optional<std::string> SealRememberedPassword(std::string_view password) {
  const auto file = RememberedPasswordKeyFile();
  auto key = ReadKey(file);
  if (!key)
    key = MakeKey(file);
  if (!key)
    return std::nullopt;
  // OpenRememberedPassword must pass the same associated text, or authentication fails.
  return net::AesGcmSeal(*key, password, kAssociated);
}

std::optional<std::string> OpenRememberedPassword(std::string_view sealed) {
  const auto key = ReadKey(RememberedPasswordKeyFile());
  if (!key)
    return std::nullopt;
  return net::AesGcmOpen(*key, sealed, kAssociated);
}
