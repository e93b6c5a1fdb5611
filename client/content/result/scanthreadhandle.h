// The scan pages' scan thread: one at a time, and never outliving its page.
#pragma once

#include <win/types.h>

#include <functional>

class ScanThreadHandle {
public:
  ScanThreadHandle() = default;
  // Waits for a thread that still runs (it reaches into the page).
  ~ScanThreadHandle();
  ScanThreadHandle(const ScanThreadHandle &) = delete;
  ScanThreadHandle &operator=(const ScanThreadHandle &) = delete;

  // Waits for the last scan's thread (it has ended once its end was handled), then starts
  // the body on a new one: false when none could be made.
  bool Start(std::function<DWORD()> body);
  // Waits for the thread, if any, and forgets it.
  void Wait();
  bool Started() const { return m_handle != nullptr; }

private:
  HANDLE m_handle = nullptr;
};
