#include "timer.h"

CTimer::~CTimer() { Stop(); }

bool CTimer::Start(int milliseconds) {
  std::lock_guard lock(m_mutex);
  if (m_hTimer != nullptr || milliseconds <= 0)
    return false;
  m_nCount = 0;
  const auto period = static_cast<DWORD>(milliseconds);
  return CreateTimerQueueTimer(&m_hTimer, nullptr, &CTimer::TimerCallback, this, period, period,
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
