// A page image put from a file.
#include "globals.h"
#include "netwkserver.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest page file put: an uncompressed 600-dpi A3 page in colour, with room.
constexpr off_t kMaxPageFileBytes = off_t{256} << 20;

// The whole file when it is a regular file of at most kMaxPageFileBytes; a pipe or device is
// refused without blocking on its open.
std::optional<std::string> ReadPageFile(const char *path) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file < 0)
    return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxPageFileBytes) {
    bytes.emplace();
    char block[65536];
    for (;;) {
      const ssize_t got = ::read(file, block, sizeof block);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 || bytes->size() + static_cast<std::size_t>(got) >
                         static_cast<std::size_t>(kMaxPageFileBytes)) {
        bytes.reset(); // unreadable, or grown past the bound since
        break;
      }
      if (got == 0)
        break;
      bytes->append(block, static_cast<std::size_t>(got));
    }
  }
  ::close(file);
  return bytes;
}

} // namespace

int NetwkServer::UploadImageFile(const char *path, std::string folder1, std::string folder2,
                                 std::string *url) {
  if (path == nullptr || url == nullptr)
    return -1;
  const std::optional<std::string> bytes = ReadPageFile(path);
  if (!bytes)
    return -1;
  std::string env;
  GetEnvName(env);
  const int result = PutImage(*url, bytes->data(), static_cast<int>(bytes->size()), env,
                              std::move(folder1), std::move(folder2));
  if (result >= 0)
    g_nUploadedBytes += static_cast<std::int32_t>(bytes->size());
  return result;
}
