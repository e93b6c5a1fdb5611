/*
 * Reads, writes, copies and deletes files through POSIX calls and std::filesystem, and turns their
 * errno values into Win32 numbers. An atomic write runs in a fixed order: StagedFile writes and
 * flushes a temporary file, Place renames it over the target, and SyncFolder flushes the folder.
 * The temporary name carries the writer's process id, which RemoveStaleTemporaryFiles later reads
 * back to find files whose writer has ended. Descriptors are held by FileDescriptor, so early
 * returns close them.
 */
#include <win/file_ops.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <win/error_codes.h>

namespace win {
namespace fs = std::filesystem;

namespace {

// Sole owner of a descriptor; a negative one, from a failed open, is held but not closed.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (it can report a failed write).
  bool close() {
    const int fd = fd_;
    // Cleared before the close, so the destructor can't close the same number again after it may
    // have been reused.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_;
};

// One write may take fewer bytes than asked, so it goes on from where the last one stopped. On
// false, errno still holds the cause for the caller.
bool WriteAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

DWORD ErrorOf(const std::error_code &error) { return Win32ErrorFromErrno(error.value()); }

// The path with every symbolic link of its existing part resolved.
std::optional<fs::path> Resolved(const fs::path &path) {
  std::error_code error;
  // The part that doesn't exist is kept as a name, so a folder already gone can still be compared
  // with its root.
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error)
    return std::nullopt;
  return resolved.lexically_normal();
}

// Compares whole path components, not characters: "/data/ab" is not inside "/data/a", though the
// text begins the same. Both paths must be resolved first, or ".." and links would mislead it.
bool IsStrictlyInside(const fs::path &path, const fs::path &root) {
  auto pathPart = path.begin();
  for (auto rootPart = root.begin(); rootPart != root.end(); ++rootPart, ++pathPart) {
    if (rootPart->empty())
      continue; // a trailing separator of the root
    if (pathPart == path.end() || *pathPart != *rootPart)
      return false;
  }
  // Something must remain below the root: "/data/a" against "/data/a" leaves nothing and gives
  // false, "/data/a/x" leaves "x" and gives true.
  for (; pathPart != path.end(); ++pathPart)
    if (!pathPart->empty())
      return true;
  return false;
}

} // namespace

// Links are followed, so a link whose target is missing counts as not existing.
bool FileExists(const fs::path &path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

bool IsFileReadable(const fs::path &path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return false;
  // A folder can be opened with O_RDONLY too, so the open alone doesn't prove there is a file.
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && !S_ISDIR(info.st_mode);
}

DWORD CreateFolderRecursive(const fs::path &folder) {
  if (folder.empty())
    return ERROR_PATH_NOT_FOUND;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    return ErrorOf(error);
  // Success is reported only when a folder really is there at the end.
  return fs::is_directory(folder, error) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

DWORD DeleteFolderConfined(const fs::path &folder, const fs::path &root) {
  if (folder.empty() || root.empty())
    return ERROR_ACCESS_DENIED;
  const std::optional<fs::path> target = Resolved(folder);
  const std::optional<fs::path> base = Resolved(root);
  if (!target || !base || !IsStrictlyInside(*target, *base))
    return ERROR_ACCESS_DENIED;
  std::error_code error;
  // Removes the resolved path, the one that was compared with the root, and not the path as given.
  fs::remove_all(*target, error);
  return error ? ErrorOf(error) : ERROR_SUCCESS;
}

// Null data is accepted with size 0, which leaves an empty file. A missing parent folder gives
// ENOENT and so -2.
int WriteFileBytes(const fs::path &path, const void *data, std::size_t size) {
  if (data == nullptr && size > 0)
    return Negated(ERROR_INVALID_PARAMETER);
  // O_TRUNC drops the old content at once, so a later failure leaves a partial file;
  // WriteFileAtomic keeps the old one instead.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0)
    return Negated(Win32ErrorFromErrno(errno));
  if (!WriteAll(fd.get(), static_cast<const char *>(data), size) || !fd.close())
    return Negated(Win32ErrorFromErrno(errno));
  return static_cast<int>(size);
}

// After a successful Place the path is empty, so the placed file stays.
StagedFile::~StagedFile() { Remove(); }

// Removes its own staged file before taking the other's path, and empties the other so that just
// one object will unlink the file. Without the self check, assigning an object to itself would
// delete its file.
StagedFile &StagedFile::operator=(StagedFile &&other) noexcept {
  if (this != &other) {
    Remove();
    m_path = std::exchange(other.m_path, fs::path());
  }
  return *this;
}

DWORD StagedFile::Write(const fs::path &near, std::span<const std::byte> data,
                        fs::perms permissions) {
  // Shared by all threads of the process, so two writers near the same path get different names;
  // the process id keeps processes apart.
  static std::atomic<unsigned> counter{0};
  Remove();
  fs::path temporary = near;
  // For "a.json", process 812 and the first write this gives "a.json.tmp-812-1".
  // WriterOfTemporaryFile parses this form, so the two must change together.
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           static_cast<mode_t>(permissions)));
  if (fd.get() < 0)
    return Win32ErrorFromErrno(errno);
  // The umask cuts the mode given to open (0666 under umask 022 becomes 0644), so fchmod sets the
  // bits again. The fsync comes before any rename, so that the final name doesn't reach the disk
  // ahead of the content.
  bool written = ::fchmod(fd.get(), static_cast<mode_t>(permissions)) == 0 &&
                 WriteAll(fd.get(), reinterpret_cast<const char *>(data.data()), data.size()) &&
                 ::fsync(fd.get()) == 0;
  // Kept now, since the close and the unlink below may overwrite errno.
  const int writeError = errno;
  // The close stands first so that it runs even when a step before it failed.
  written = fd.close() && written;
  if (!written) {
    ::unlink(temporary.c_str());
    return Win32ErrorFromErrno(writeError);
  }
  m_path = std::move(temporary);
  return ERROR_SUCCESS;
}

// A failed rename leaves m_path set, so the caller can try another path or let the destructor
// remove the file.
DWORD StagedFile::Place(const fs::path &path) {
  if (m_path.empty())
    return ERROR_INVALID_HANDLE;
  if (::rename(m_path.c_str(), path.c_str()) != 0)
    return Win32ErrorFromErrno(errno);
  m_path.clear();
  return ERROR_SUCCESS;
}

void StagedFile::Remove() {
  if (!m_path.empty())
    ::unlink(m_path.c_str());
  m_path.clear();
}

void SyncFolder(const fs::path &folder) {
  // The parent_path() of a bare file name is empty, which here means the current folder.
  FileDescriptor fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0)
    ::fsync(fd.get());
}

DWORD WriteFileAtomic(const fs::path &path, std::span<const std::byte> data,
                      fs::perms permissions) {
  // Its destructor removes the temporary file when Place fails below.
  StagedFile staged;
  if (const DWORD error = staged.Write(path, data, permissions); error != ERROR_SUCCESS)
    return error;
  if (const DWORD error = staged.Place(path); error != ERROR_SUCCESS)
    return error;
  // Make the rename itself durable.
  SyncFolder(path.parent_path());
  return ERROR_SUCCESS;
}

DWORD CopyRegularFile(const fs::path &source, const fs::path &target) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a pipe without a writer from
  // blocking it. The type is then checked on the open descriptor, so it is that of the very file
  // read below.
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0)
    return Win32ErrorFromErrno(errno);
  struct stat status {};
  if (::fstat(in.get(), &status) != 0)
    return Win32ErrorFromErrno(errno);
  if (!S_ISREG(status.st_mode))
    return ERROR_ACCESS_DENIED;
  // O_EXCL fails when the name is already taken, so nothing is overwritten; the source's
  // permissions are not carried over.
  FileDescriptor out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0)
    return Win32ErrorFromErrno(errno);
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return Win32ErrorFromErrno(errno);
    if (got == 0)
      break;
    if (!WriteAll(out.get(), chunk, static_cast<std::size_t>(got)))
      return Win32ErrorFromErrno(errno);
  }
  return out.close() ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

namespace {

// The process id in a temporary file's name "<name>.tmp-<pid>-<n>", if it is one.
std::optional<pid_t> WriterOfTemporaryFile(const std::string &name) {
  // The last mark counts, since the target's own name may hold one: "a.tmp-1-2.tmp-812-3" gives
  // 812.
  const std::size_t mark = name.rfind(".tmp-");
  if (mark == std::string::npos)
    return std::nullopt;
  const std::string rest = name.substr(mark + 5);
  const std::size_t dash = rest.find('-');
  auto digits = [](const std::string &text) {
    // At most 10 digits, so std::stoll below can't go out of range and throw.
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
    return std::nullopt;
  return static_cast<pid_t>(std::stoll(rest.substr(0, dash)));
}

// Signal 0 sends nothing and just tests for the process. EPERM means it exists but may not be
// signalled, so it counts as running.
bool ProcessRuns(pid_t process) {
  return process == ::getpid() || ::kill(process, 0) == 0 || errno == EPERM;
}

} // namespace

std::size_t RemoveStaleTemporaryFiles(const fs::path &folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator
           entry(folder, fs::directory_options::skip_permission_denied, error),
       end;
       !error && entry != end; entry.increment(error)) {
    if (!entry->is_regular_file(error) || entry->is_symlink(error))
      continue;
    const auto writer = WriterOfTemporaryFile(entry->path().filename().string());
    // Files of running processes, this one included, may still be in use. Ids of 0 or less are
    // skipped because kill takes them for process groups.
    if (!writer || *writer <= 0 || ProcessRuns(*writer))
      continue;
    // A separate code, because an error in the loop's own one would end the walk at a file that
    // can't be removed.
    std::error_code ignored;
    if (fs::remove(entry->path(), ignored))
      ++removed;
  }
  return removed;
}

std::optional<std::vector<std::byte>> ReadFileBytes(const fs::path &path, DWORD *error) {
  auto fail = [error](DWORD code) -> std::optional<std::vector<std::byte>> {
    if (error != nullptr)
      *error = code;
    return std::nullopt;
  };
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return fail(Win32ErrorFromErrno(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return fail(Win32ErrorFromErrno(errno));
  if (S_ISDIR(info.st_mode))
    return fail(ERROR_ACCESS_DENIED);
  std::vector<std::byte> bytes;
  // The size is just a hint for the allocation: files under /proc report 0 yet have content, so
  // the loop reads until the end.
  bytes.reserve(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
  std::byte buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return fail(Win32ErrorFromErrno(errno));
    }
    if (got == 0)
      break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (error != nullptr)
    *error = ERROR_SUCCESS;
  return bytes;
}

} // namespace win
