// One instance of a program per user: the first instance holds an exclusive lock on a file
// in the user's runtime folder until it ends (the lock goes with the process, even when it
// dies); a later instance finds it taken.
#pragma once

#include <filesystem>
#include <string_view>

namespace win {

// $XDG_RUNTIME_DIR, else a private folder (0700, this user's, no link) "<program>-<uid>"
// under the temporary folder, or, when that name is taken by someone else,
// "<program>-<uid>.run" in the user's state folder; empty when neither can be had.
std::filesystem::path RuntimeFolder(std::string_view program);

class InstanceLock {
public:
  // Takes the lock on the file "<name>.lock" in the folder.
  InstanceLock(const std::filesystem::path &folder, std::string_view name);
  ~InstanceLock();
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

  // This process holds the lock.
  bool IsHeld() const { return m_file >= 0; }

private:
  int m_file = -1;
};

} // namespace win
