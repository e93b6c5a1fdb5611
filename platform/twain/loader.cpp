/*
 * Resolves the manager's entry point through one process-wide replaceable loader, by default one
 * that matches a single pair of names.
 */
#include <twain/loader.h>

#include <mutex>
#include <utility>

namespace twain {

namespace {

DSMENTRYPROC LoadBuiltIn(const std::string &library, const std::string &entry) {
  if (library == kManagerLibrary && entry == kManagerEntry)
    return &DSM_Entry;
  return nullptr;
}

std::mutex g_mutex;
ManagerLoader g_loader = LoadBuiltIn;

} // namespace

DSMENTRYPROC LoadManagerEntry(const std::string &library, const std::string &entry) {
  ManagerLoader loader;
  {
    // Copied under the lock but called outside it, so a loader may itself call SetManagerLoader
    // without deadlocking.
    std::lock_guard lock(g_mutex);
    loader = g_loader;
  }
  return loader(library, entry);
}

ManagerLoader SetManagerLoader(ManagerLoader loader) {
  if (!loader)
    loader = LoadBuiltIn;
  std::lock_guard lock(g_mutex);
  return std::exchange(g_loader, std::move(loader));
}

} // namespace twain
