// File and folder operations with Win32-style results (0 or a Win32 error number, see
// error_codes.h). Recursive deletes are confined: they refuse any folder that does not lie
// strictly inside the root they are given, after symbolic links are resolved.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <win/types.h>

namespace win {

// True when the path exists and is not a folder.
bool FileExists(const std::filesystem::path &path);
// True when the file can be opened for reading (it is closed again at once).
bool IsFileReadable(const std::filesystem::path &path);

// Creates the folder with every missing parent; an existing folder is success.
DWORD CreateFolderRecursive(const std::filesystem::path &folder);

// Deletes the folder and everything in it, only when it lies strictly inside root
// (ERROR_ACCESS_DENIED otherwise, also for root itself). A missing folder is success.
DWORD DeleteFolderConfined(const std::filesystem::path &folder, const std::filesystem::path &root);

// Creates or truncates the file and writes the bytes: the byte count, or minus a Win32
// error.
int WriteFileBytes(const std::filesystem::path &path, const void *data, std::size_t size);

// A file written whole and flushed to disk under a temporary name, ahead of the name it is to
// have: Place gives it that name (a rename, so the file appears whole or not at all), and
// SyncFolder on the name's folder makes the rename durable. The slow part, the flush, can so
// run before a caller takes a lock and the naming under it. A file never placed is removed
// with its owner.
class StagedFile {
public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(StagedFile &&other) noexcept : m_path(std::exchange(other.m_path, {})) {}
  StagedFile &operator=(StagedFile &&other) noexcept;
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  // Writes the bytes to "<near>.tmp-<pid>-<n>" (near: a path in a folder on the file system
  // of the names it may be given) with the permission bits, and flushes them: 0 or a Win32
  // error, with nothing staged. A file staged before is removed first.
  DWORD Write(const std::filesystem::path &near, std::span<const std::byte> data,
              std::filesystem::perms permissions);
  // Renames the staged file to the path, replacing a file there: 0, after which nothing is
  // staged, or a Win32 error (also across file systems), the file still staged;
  // ERROR_INVALID_HANDLE when nothing is staged.
  DWORD Place(const std::filesystem::path &path);
  bool Staged() const { return !m_path.empty(); }

private:
  void Remove();
  std::filesystem::path m_path;
};

// Flushes the folder's entries (a rename into it) to disk; failures are ignored.
void SyncFolder(const std::filesystem::path &folder);

// Writes the file whole or not at all: a temporary file beside it is written, flushed to
// disk and renamed over it. The file gets the given permission bits.
DWORD WriteFileAtomic(const std::filesystem::path &path, std::span<const std::byte> data,
                      std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);

// Copies a regular file into a new file (0600), never through a link at either end and
// never from anything but a regular file (a pipe or device is refused without blocking);
// an existing target is left alone (ERROR_FILE_EXISTS).
DWORD CopyRegularFile(const std::filesystem::path &source, const std::filesystem::path &target);

// Removes what WriteFileAtomic left under the folder when its process was killed mid-write:
// files "<name>.tmp-<pid>-<n>" whose process no longer runs (links are not followed). The
// number removed.
std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path &folder);

// The whole file, or nothing with the Win32 error in *error (when given).
std::optional<std::vector<std::byte>> ReadFileBytes(const std::filesystem::path &path,
                                                    DWORD *error = nullptr);

} // namespace win
