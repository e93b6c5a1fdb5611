// Internal: one thread's timers. Due timers come out earliest first (the one set first on a
// tie); a timer that fires is due again one interval after it fired, so a timer that fell
// behind fires once rather than once per missed interval.
#pragma once

#include <win/types.h>

#include <optional>
#include <vector>

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

namespace win_detail {

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  TIMERPROC proc = nullptr;
  ULONGLONG due = 0;
  ULONGLONG order = 0;
};

class TimerList {
public:
  // Adds a timer or replaces the one with the same window and id; returns the id used
  // (a new one for a thread timer with id 0 or an unknown id).
  UINT_PTR Set(HWND window, UINT_PTR id, UINT interval, TIMERPROC proc, ULONGLONG now);
  bool Kill(HWND window, UINT_PTR id);
  void KillAllFor(HWND window);
  // The earliest due timer matching the filter; when `reschedule`, it is due again later.
  std::optional<Timer> TakeDue(ULONGLONG now, HWND window, bool reschedule);
  std::optional<ULONGLONG> NextDue() const;
  bool Empty() const { return m_timers.empty(); }

private:
  std::vector<Timer> m_timers;
  ULONGLONG m_nextOrder = 0;
  UINT_PTR m_nextThreadTimerId = 0x7FFF;
};

} // namespace win_detail
