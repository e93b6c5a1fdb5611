/*
 * Keeps registry keys in files: the current user's in one that can be written, the machine's in an
 * INI file that is only read. An open key holds just its root and normalised path, so each query
 * or change loads the file afresh and sees what other processes wrote. User access goes through
 * ReadUserTree under a shared lock or UpdateUserTree under an exclusive one, which covers loading,
 * changing and writing back as one step. Failures come back as Win32 error codes.
 */
#include <win/registry.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <win/error_codes.h>
#include <win/file_ops.h>
#include <win/folders.h>
#include <win/ini_file.h>
#include <win/registry_format.h>

namespace win {
namespace fs = std::filesystem;

namespace {

constexpr char kFolderName[] = "varnel";
constexpr char kUserFileName[] = "registry";
constexpr char kMachineFileName[] = "machine-registry.ini";

// An flock held on the registry's companion lock file for the lifetime of the object.
class RegistryLock {
public:
  // The lock is on a separate file because an flock belongs to the opened file, not its name, and
  // the registry file itself may be renamed while locked. Check error() before relying on the
  // lock.
  RegistryLock(const fs::path &registryFile, bool exclusive) {
    fs::path lockFile = registryFile;
    lockFile += ".lock";
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy would
    // hold the lock after this object is gone.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = Win32ErrorFromErrno(errno);
      return;
    }
    // Blocks until the lock is free; a signal only restarts the wait.
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        error_ = Win32ErrorFromErrno(errno);
        return;
      }
    }
  }
  ~RegistryLock() {
    if (fd_ >= 0)
      ::close(fd_); // releases the lock
  }
  RegistryLock(const RegistryLock &) = delete;
  RegistryLock &operator=(const RegistryLock &) = delete;

  DWORD error() const { return error_; }

private:
  int fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
};

// Separates three outcomes: a usable tree, a file that was read but did not parse (corrupt, with
// an empty tree), and a file that could not be read (error).
struct LoadedTree {
  RegistryTree tree;
  bool corrupt = false;
  DWORD error = ERROR_SUCCESS;
};

LoadedTree LoadTree(const fs::path &file) {
  LoadedTree loaded;
  DWORD error = ERROR_SUCCESS;
  const std::optional<std::vector<std::byte>> bytes = ReadFileBytes(file, &error);
  if (!bytes) {
    // A missing file is the normal first state and counts as an empty registry.
    if (error != ERROR_FILE_NOT_FOUND)
      loaded.error = error;
    return loaded;
  }
  std::optional<RegistryTree> tree =
      ParseRegistry(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
  if (tree)
    loaded.tree = std::move(*tree);
  else
    loaded.corrupt = true;
  return loaded;
}

DWORD EnsureUserFolder(const fs::path &folder) {
  const DWORD error = CreateFolderRecursive(folder);
  if (error != ERROR_SUCCESS)
    return error;
  ::chmod(folder.c_str(), 0700);
  return ERROR_SUCCESS;
}

// Runs reader(tree) on the current user's keys under a shared lock.
template <typename Reader> DWORD ReadUserTree(Reader &&reader) {
  const fs::path file = CurrentUserRegistryFile();
  std::error_code exists;
  // With no folder there are no keys, and the lock file could not be created there either. Reading
  // therefore works on an empty tree and leaves the disk untouched.
  if (!fs::is_directory(file.parent_path(), exists))
    return reader(RegistryTree());
  RegistryLock lock(file, false);
  if (lock.error() != ERROR_SUCCESS)
    return lock.error();
  LoadedTree loaded = LoadTree(file);
  if (loaded.error != ERROR_SUCCESS)
    return loaded.error;
  return reader(loaded.tree);
}

// Runs change(tree, changed) under an exclusive lock and writes the tree back when the
// change says it changed something.
template <typename Change> DWORD UpdateUserTree(Change &&change) {
  const fs::path file = CurrentUserRegistryFile();
  // The folder must exist before the lock, whose file lives in it.
  const DWORD folderError = EnsureUserFolder(file.parent_path());
  if (folderError != ERROR_SUCCESS)
    return folderError;
  RegistryLock lock(file, true);
  if (lock.error() != ERROR_SUCCESS)
    return lock.error();
  // Loaded only once the lock is held; a tree read earlier could be out of date, and writing it
  // back would drop another process's change.
  LoadedTree loaded = LoadTree(file);
  if (loaded.error != ERROR_SUCCESS)
    return loaded.error;
  bool changed = false;
  const DWORD result = change(loaded.tree, changed);
  // A failed change is not written, even if it altered the tree in memory.
  if (result != ERROR_SUCCESS || !changed)
    return result;
  // The unreadable file is moved aside just before its replacement is written, so its content can
  // still be examined. Reads and changes that alter nothing leave it in place.
  if (loaded.corrupt) {
    fs::path kept = file;
    kept += ".corrupt";
    std::error_code ignored;
    fs::rename(file, kept, ignored);
  }
  const std::string bytes = SerialiseRegistry(loaded.tree);
  return WriteFileAtomic(file, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::optional<IniDocument> LoadMachineKeys() {
  const fs::path file = MachineRegistryFile();
  if (file.empty())
    return std::nullopt;
  return LoadIniFile(file);
}

// Follows the Win32 calling pattern. With no data pointer it reports the size needed; with a
// buffer of 4 bytes for a value of 5 it sets the size to 5, copies nothing and returns
// ERROR_MORE_DATA. The type is filled in even then.
DWORD CopyOut(const std::vector<std::uint8_t> &bytes, DWORD valueType, void *data, DWORD *size,
              DWORD *type) {
  if (size == nullptr && data != nullptr)
    return ERROR_INVALID_PARAMETER;
  if (type != nullptr)
    *type = valueType;
  if (size == nullptr)
    return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(bytes.size());
  if (data != nullptr) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (needed > 0)
      std::memcpy(data, bytes.data(), needed);
  }
  *size = needed;
  return ERROR_SUCCESS;
}

} // namespace

fs::path CurrentUserRegistryFile() { return ConfigFolder() / kFolderName / kUserFileName; }

fs::path MachineRegistryFile() {
  const char *dirs = std::getenv("XDG_CONFIG_DIRS");
  // An unset and an empty variable both mean the default folder.
  std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    // Empty and relative entries are skipped: "/a::b:/c" looks in /a and then /c. The first folder
    // that has the file wins, and files further along are not merged in.
    if (dir.empty() || dir.front() != '/')
      continue;
    fs::path file = fs::path(dir) / kFolderName / kMachineFileName;
    if (FileExists(file))
      return file;
  }
  return {};
}

DWORD RegistryKey::Open(RegistryRoot root, std::string_view path, bool create, RegistryKey &key) {
  // Closing first means that a failed Open leaves the key closed, not still on its earlier path.
  key.Close();
  const std::string normalised = NormaliseKeyPath(path);
  DWORD result = ERROR_SUCCESS;
  if (root == RegistryRoot::LocalMachine) {
    const std::optional<IniDocument> machine = LoadMachineKeys();
    // The root itself, an empty path, opens even when there is no machine file. Creating a key
    // that is missing here is refused, as these keys cannot be written.
    if (!normalised.empty() && (!machine || !machine->HasSection(normalised)))
      result = create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  } else if (!normalised.empty()) {
    result = ReadUserTree([&](const RegistryTree &tree) -> DWORD {
      return tree.contains(normalised) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    // Looking first under the shared lock lets an existing key open without the exclusive one.
    // Another process may create the key between the two locks; try_emplace then keeps its values
    // and reports no change, so nothing is written.
    if (result == ERROR_FILE_NOT_FOUND && create)
      result = UpdateUserTree([&](RegistryTree &tree, bool &changed) -> DWORD {
        changed = tree.try_emplace(normalised).second;
        return ERROR_SUCCESS;
      });
  }
  if (result == ERROR_SUCCESS) {
    key.root_ = root;
    key.path_ = normalised;
    key.open_ = true;
  }
  return result;
}

DWORD RegistryKey::QueryValue(std::string_view name, void *data, DWORD *size, DWORD *type) const {
  if (!open_)
    return ERROR_INVALID_HANDLE;
  if (root_ == RegistryRoot::LocalMachine) {
    const std::optional<IniDocument> machine = LoadMachineKeys();
    const std::optional<std::string> text =
        machine ? machine->Get(path_, name) : std::optional<std::string>();
    if (!text)
      return ERROR_FILE_NOT_FOUND;
    // INI text is returned as a string value with its terminating zero counted, so "abc" takes 4
    // bytes.
    std::vector<std::uint8_t> bytes(text->begin(), text->end());
    bytes.push_back(0);
    return CopyOut(bytes, REG_SZ, data, size, type);
  }
  return ReadUserTree([&](const RegistryTree &tree) -> DWORD {
    // The key may have disappeared from the file since it was opened, so it is looked up again.
    const auto key = tree.find(path_);
    if (key == tree.end())
      return ERROR_FILE_NOT_FOUND;
    const auto value = key->second.find(name);
    if (value == key->second.end())
      return ERROR_FILE_NOT_FOUND;
    return CopyOut(value->second.data, value->second.type, data, size, type);
  });
}

DWORD RegistryKey::SetValue(std::string_view name, DWORD type, const void *data, DWORD size) const {
  if (!open_)
    return ERROR_INVALID_HANDLE;
  if (root_ == RegistryRoot::LocalMachine)
    return ERROR_ACCESS_DENIED;
  // Null data is accepted with size 0 and stores an empty value.
  if (data == nullptr && size > 0)
    return ERROR_INVALID_PARAMETER;
  return UpdateUserTree([&](RegistryTree &tree, bool &changed) -> DWORD {
    // Indexing creates whatever is absent, so setting a value also brings back a key that has
    // vanished since Open. An existing value has both its type and its data replaced.
    RegistryValue &value = tree[path_][std::string(name)];
    value.type = type;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    value.data.assign(bytes, bytes + size);
    changed = true;
    return ERROR_SUCCESS;
  });
}

DWORD RegistryKey::DeleteValue(std::string_view name) const {
  if (!open_)
    return ERROR_INVALID_HANDLE;
  if (root_ == RegistryRoot::LocalMachine)
    return ERROR_ACCESS_DENIED;
  return UpdateUserTree([&](RegistryTree &tree, bool &changed) -> DWORD {
    const auto key = tree.find(path_);
    // Returning an error here also skips the write. Deleting the last value leaves the key itself
    // in place, with no values.
    if (key == tree.end() || key->second.erase(std::string(name)) == 0)
      return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

} // namespace win
