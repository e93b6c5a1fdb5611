// The SANE library is initialised once for all its users: the first SaneUse calls sane_init,
// the last one gone calls sane_exit, under one lock (the UI thread lists devices while a scan
// thread holds one open).
#pragma once

#include <mutex>
#include <string>

namespace twain {

class SaneUse {
public:
  SaneUse();
  ~SaneUse();
  SaneUse(const SaneUse &) = delete;
  SaneUse &operator=(const SaneUse &) = delete;

  // False when sane_init failed; nothing of the library may be called then.
  bool ok() const { return m_ok; }
  // The library stays initialised when this use ends (the process is ending).
  void KeepLibrary() { m_ok = false; }
  // Held around calls that touch the library's global state (listing devices).
  static std::mutex &LibraryMutex();

private:
  bool m_ok = false;
};

// What SANE's configuration folders hold (names, sizes and times): it changes when a
// configuration does.
std::string SaneConfigurationStamp();

} // namespace twain
