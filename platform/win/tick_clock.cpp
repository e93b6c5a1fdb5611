/*
 * Serves millisecond ticks from one process-wide clock that can be swapped under a mutex.
 * Advancing or swapping a clock is followed by WakeAll, since waits worked out from the old time
 * no longer fit.
 */
#include <win/thread_queue.h>
#include <win/tick_clock.h>

#include <ctime>
#include <mutex>

namespace {

class MonotonicTickClock : public TickClock {
public:
  ULONGLONG Now() const override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 +
           static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
  }
};

std::mutex g_clockMutex;

std::shared_ptr<TickClock> &InstalledClock() {
  static std::shared_ptr<TickClock> clock = std::make_shared<MonotonicTickClock>();
  return clock;
}

std::shared_ptr<TickClock> ExchangeClock(std::shared_ptr<TickClock> clock) {
  std::lock_guard lock(g_clockMutex);
  // After the swap the parameter holds the clock installed before, which ScopedTickClock keeps to
  // put back.
  InstalledClock().swap(clock);
  return clock;
}

} // namespace

ULONGLONG GetTickCount64() {
  // This reference keeps the clock alive for Now, which runs after the lock is released.
  std::shared_ptr<TickClock> clock;
  {
    std::lock_guard lock(g_clockMutex);
    clock = InstalledClock();
  }
  return clock->Now();
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void ManualTickClock::Advance(ULONGLONG milliseconds) {
  m_now += milliseconds;
  win_detail::ThreadQueue::WakeAll();
}

ScopedTickClock::ScopedTickClock(std::shared_ptr<TickClock> clock)
    : m_previous(ExchangeClock(std::move(clock))) {
  win_detail::ThreadQueue::WakeAll();
}

ScopedTickClock::~ScopedTickClock() {
  ExchangeClock(std::move(m_previous));
  win_detail::ThreadQueue::WakeAll();
}
