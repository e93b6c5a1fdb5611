// GetTickCount-style time. Message-queue timers run on this clock, so tests can replace it
// with a clock they drive by hand.
#pragma once

#include <win/types.h>

#include <atomic>
#include <memory>

// Milliseconds since an arbitrary start; wraps after about 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

class TickClock {
public:
  virtual ~TickClock() = default;
  virtual ULONGLONG Now() const = 0;
};

// A clock that moves only when told; moving it wakes every message queue so that due
// timers fire.
class ManualTickClock : public TickClock {
public:
  explicit ManualTickClock(ULONGLONG start = 1000) : m_now(start) {}
  ULONGLONG Now() const override { return m_now.load(); }
  void Advance(ULONGLONG milliseconds);

private:
  std::atomic<ULONGLONG> m_now;
};

// Installs a clock for its lifetime and puts the previous one back afterwards.
class ScopedTickClock {
public:
  explicit ScopedTickClock(std::shared_ptr<TickClock> clock);
  ~ScopedTickClock();
  ScopedTickClock(const ScopedTickClock &) = delete;
  ScopedTickClock &operator=(const ScopedTickClock &) = delete;

private:
  std::shared_ptr<TickClock> m_previous;
};
