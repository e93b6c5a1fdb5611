// Periodic and one-shot timers on the timer queue's one thread: CTimer counts its ticks and calls
// OnTimedEvent; TTimer binds the tick to a member function of an owner. Stopping (also by the
// destructor) waits for a tick that is running, so an owner stops its timers before the
// things their ticks use go away.
#pragma once

#include <win/timer_queue.h>

#include <atomic>
#include <mutex>

class CTimer {
public:
  CTimer() = default;
  virtual ~CTimer();
  CTimer(const CTimer &) = delete;
  CTimer &operator=(const CTimer &) = delete;

  // Ticks every so many milliseconds, the first after one period; false when already running
  // (the first period stays) or the timer cannot be made.
  bool Start(int milliseconds);
  // Ticks once, after so many milliseconds (0: at once); false when already started.
  bool StartOnce(int milliseconds);
  // No tick starts after this returns; one that runs is waited for unless it is the caller.
  void Stop();
  int Count() const { return m_nCount; }

  virtual void OnTimedEvent() {}

protected:
  static void TimerCallback(PVOID parameter, BOOLEAN timerOrWaitFired);
  bool start(DWORD dueTime, DWORD period);

  std::mutex m_mutex; // Start and Stop may come from different threads
  HANDLE m_hTimer = nullptr;
  std::atomic<int> m_nCount{0}; // ticks since the last start
};

template <class Owner> class TTimer : public CTimer {
public:
  using Handler = void (Owner::*)();

  // Stops before the owner's handler becomes unreachable.
  ~TTimer() override { Stop(); }

  void SetTimedEvent(Owner *owner, Handler handler) {
    m_pOwner = owner;
    m_pfnHandler = handler;
  }

  void OnTimedEvent() override {
    if (m_pOwner && m_pfnHandler)
      (m_pOwner->*m_pfnHandler)();
  }

private:
  Owner *m_pOwner = nullptr;
  Handler m_pfnHandler = nullptr;
};
