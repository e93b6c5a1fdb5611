/*
 * Keeps timers in an unsorted vector that is scanned on every lookup. Set stamps a timer with its
 * due time and a rising order number, TakeDue picks the lowest due time, then the lowest order,
 * and can rearm it, and NextDue gives the earliest due time.
 */
#include <win/timer_list.h>

#include <algorithm>

namespace win_detail {

UINT_PTR TimerList::Set(HWND window, UINT_PTR id, UINT interval, TIMERPROC proc, ULONGLONG now) {
  auto found = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer &timer) {
    return timer.window == window && timer.id == id;
  });
  if (found == m_timers.end()) {
    if (!window) {
      // The counter is raised before use, so the first id tried is 0x8000; ids that a live thread
      // timer still holds are skipped.
      do
        id = ++m_nextThreadTimerId;
      while (std::any_of(m_timers.begin(), m_timers.end(),
                         [&](const Timer &timer) { return !timer.window && timer.id == id; }));
    }
    m_timers.push_back(Timer{window, id, 0, nullptr, 0, 0});
    found = std::prev(m_timers.end());
  }
  found->interval = interval;
  found->proc = proc;
  found->due = now + interval;
  found->order = m_nextOrder++;
  return id;
}

bool TimerList::Kill(HWND window, UINT_PTR id) {
  return std::erase_if(m_timers, [&](const Timer &timer) {
           return timer.window == window && timer.id == id;
         }) > 0;
}

void TimerList::KillAllFor(HWND window) {
  std::erase_if(m_timers, [&](const Timer &timer) { return timer.window == window; });
}

std::optional<Timer> TimerList::TakeDue(ULONGLONG now, HWND window, bool reschedule) {
  auto earliest = m_timers.end();
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->due > now || (window && it->window != window))
      continue;
    if (earliest == m_timers.end() || it->due < earliest->due ||
        (it->due == earliest->due && it->order < earliest->order))
      earliest = it;
  }
  if (earliest == m_timers.end())
    return std::nullopt;
  Timer fired = *earliest;
  if (reschedule) {
    // Counted from now, not from the missed due time: with interval 10, due 100 and now 135, the
    // next is 145 rather than 110.
    earliest->due = now + earliest->interval;
    earliest->order = m_nextOrder++;
  }
  return fired;
}

std::optional<ULONGLONG> TimerList::NextDue() const {
  std::optional<ULONGLONG> next;
  for (const auto &timer : m_timers)
    if (!next || timer.due < *next)
      next = timer.due;
  return next;
}

} // namespace win_detail
