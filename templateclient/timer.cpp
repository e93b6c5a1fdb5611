/*
 * Keeps at most one timer-queue timer per object. Both public starts meet in start, and a non-null
 * m_hTimer blocks another one, so even a one-shot timer that has ticked needs Stop before it can
 * start again.
 */
#include "timer.h"

CTimer::~CTimer() { Stop(); }

bool CTimer::Start(int milliseconds) {
  if (milliseconds <= 0)
    return false;
  const auto period = static_cast<DWORD>(milliseconds);
  return start(period, period);
}

bool CTimer::StartOnce(int milliseconds) {
  return milliseconds >= 0 && start(static_cast<DWORD>(milliseconds), 0);
}

bool CTimer::start(DWORD dueTime, DWORD period) {
  std::lock_guard lock(m_mutex);
  if (m_hTimer != nullptr)
    return false;
  // Reset before the timer exists, because a tick may come before the creating call returns.
  m_nCount = 0;
  return CreateTimerQueueTimer(&m_hTimer, nullptr, &CTimer::TimerCallback, this, dueTime, period,
                               WT_EXECUTEINTIMERTHREAD) != FALSE;
}

void CTimer::Stop() {
  HANDLE timer = nullptr;
  {
    std::lock_guard lock(m_mutex);
    std::swap(timer, m_hTimer);
  }
  if (timer != nullptr)
    DeleteTimerQueueTimer(nullptr, timer, nullptr);
}

void CTimer::TimerCallback(PVOID parameter, BOOLEAN) {
  auto *timer = static_cast<CTimer *>(parameter);
  ++timer->m_nCount;
  timer->OnTimedEvent();
}
