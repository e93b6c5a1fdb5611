#include <twain/sane_library.h>

#include <sane/sane.h>

namespace twain {

namespace {
int g_users = 0; // guarded by LibraryMutex()
} // namespace

std::mutex &SaneUse::LibraryMutex() {
  static std::mutex mutex;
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

} // namespace twain
