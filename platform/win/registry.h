// The registry stand-in. The current user's keys live in one file,
// $XDG_CONFIG_HOME/varnel/registry (folder 0700, file 0600): values are kept as their
// type and raw bytes, exactly as written. Every call opens the file afresh under a lock
// (shared to read, exclusive to change; flock on a companion ".lock" file), so threads and
// processes see each other's writes; a change rewrites the file atomically. A file that
// cannot be parsed is kept beside it as "registry.corrupt" before it is replaced.
//
// The machine-wide keys (HKEY_LOCAL_MACHINE) are read-only: an ini file,
// "varnel/machine-registry.ini" in the first folder of $XDG_CONFIG_DIRS (default /etc/xdg)
// that has one, whose sections are key paths and whose entries are text values (REG_SZ):
//   [SOFTWARE\Vendor]
//   AppVersion=3.4
//
// Results are Win32 error numbers (error_codes.h): ERROR_FILE_NOT_FOUND for a missing key
// or value, ERROR_MORE_DATA when the caller's buffer is too small (the buffer is then left
// untouched), ERROR_ACCESS_DENIED for a change to the machine-wide keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <win/error_codes.h>
#include <win/types.h>

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

namespace win {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The file that holds the current user's keys (read from the environment at each call).
std::filesystem::path CurrentUserRegistryFile();
// The machine-wide ini file in use, or an empty path when there is none.
std::filesystem::path MachineRegistryFile();

class RegistryKey {
public:
  // Opens the key at the path ("Software\VARNEL"); with create, a missing key of the
  // current user is created. 0 or a Win32 error.
  static DWORD Open(RegistryRoot root, std::string_view path, bool create, RegistryKey &key);

  // RegQueryValueEx: with data null, *size receives the value's size. Otherwise the bytes
  // are copied when *size is large enough, and *size becomes the value's size either way.
  DWORD QueryValue(std::string_view name, void *data, DWORD *size, DWORD *type = nullptr) const;
  // Sets the value to exactly these bytes (size 0 stores a zero-length value).
  DWORD SetValue(std::string_view name, DWORD type, const void *data, DWORD size) const;
  DWORD DeleteValue(std::string_view name) const;

  bool IsOpen() const { return open_; }
  void Close() { open_ = false; }

private:
  RegistryRoot root_ = RegistryRoot::CurrentUser;
  std::string path_;
  bool open_ = false;
};

} // namespace win
