/*
 * Runs timer callbacks on one dedicated thread with a message loop. CreateTimerQueueTimer stores a
 * record under a new handle and posts that handle to the thread, where Arm sets a thread timer for
 * it; the timer's messages then lead through Tick to Run, which makes the call. Deleting takes the
 * handle away at once and marks the record, while its thread timer is killed only at its next
 * tick. One mutex guards the maps and the records' flags, and is released during callbacks.
 */
#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/tick_clock.h>
#include <win/timer.h>
#include <win/timer_queue.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Posted to the timer thread: arm the timer of the handle in lParam; end the thread.
constexpr UINT kArmTimer = WM_APP + 0x3E01;
constexpr UINT kEndThread = WM_APP + 0x3E02;

// Shared between the two maps and whoever is ticking or removing the timer; the last owner to let
// go closes the event.
struct QueueTimer {
  WAITORTIMERCALLBACK callback = nullptr;
  PVOID parameter = nullptr;
  DWORD dueTime = 0;
  DWORD period = 0;
  ULONGLONG created = 0; // the due time counts from here
  bool firstTick = true;
  bool deleted = false;
  bool running = false;
  DWORD runningThread = 0;
  HANDLE idle = nullptr; // signalled while no tick runs
  ~QueueTimer() { CloseHandle(idle); }
};

class TimerThread {
public:
  static TimerThread &Instance() {
    static TimerThread thread;
    return thread;
  }

  TimerThread() {
    std::unique_lock lock(m_mutex);
    m_thread = std::thread([this] { Loop(); });
    // Returning only once the id is known lets Add post straight away; Loop sets the id after its
    // queue exists.
    m_started.wait(lock, [this] { return m_threadId != 0; });
  }

  ~TimerThread() {
    PostThreadMessage(m_threadId, kEndThread, 0, 0);
    m_thread.join();
  }

  HANDLE Add(std::shared_ptr<QueueTimer> timer) {
    std::lock_guard lock(m_mutex);
    // Handles are running numbers from 1, not addresses, so a deleted timer's handle is not handed
    // to the next one.
    const auto handle = reinterpret_cast<HANDLE>(++m_lastHandle);
    m_timers[handle] = std::move(timer);
    PostThreadMessage(m_threadId, kArmTimer, 0, reinterpret_cast<LPARAM>(handle));
    return handle;
  }

  bool Remove(HANDLE handle) {
    std::shared_ptr<QueueTimer> timer;
    {
      std::lock_guard lock(m_mutex);
      const auto found = m_timers.find(handle);
      if (found == m_timers.end())
        return false;
      // Keeps the record and its event alive for the wait below, after the map entry is gone.
      timer = found->second;
      timer->deleted = true;
      m_timers.erase(found);
      // A callback deleting its own timer must not wait, because idle is signalled only after that
      // callback returns.
      if (!timer->running || timer->runningThread == GetCurrentThreadId())
        return true;
    }
    // Waits with the mutex released, since Run needs it to signal idle.
    WaitForSingleObject(timer->idle, INFINITE);
    return true;
  }

private:
  void Loop() {
    MSG message;
    PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE); // the queue exists before anyone posts
    {
      std::lock_guard lock(m_mutex);
      m_threadId = GetCurrentThreadId();
    }
    m_started.notify_all();
    while (GetMessage(&message, nullptr, 0, 0) > 0 && message.message != kEndThread) {
      if (message.message == kArmTimer)
        Arm(reinterpret_cast<HANDLE>(message.lParam));
      else
        DispatchMessage(&message);
    }
  }

  // Timer thread: the thread timer that drives the queue timer; a due time already passed
  // (the clock moved before the timer thread came to it) ticks at once.
  void Arm(HANDLE handle) {
    std::shared_ptr<QueueTimer> timer;
    {
      std::lock_guard lock(m_mutex);
      const auto found = m_timers.find(handle);
      if (found == m_timers.end())
        return;
      timer = found->second;
      // Time spent before the message was handled is taken off: created at 1000 with dueTime 50
      // and armed at 1020, the thread timer gets 30.
      const ULONGLONG due = timer->created + timer->dueTime;
      const ULONGLONG now = GetTickCount64();
      if (due > now) {
        m_byThreadTimer[SetTimer(nullptr, 0, static_cast<UINT>(due - now), &OnThreadTimer)] = timer;
        return;
      }
      // The overdue first tick runs below, so the thread timer set here starts with the period and
      // Tick need not replace it.
      timer->firstTick = false;
      if (timer->period > 0)
        m_byThreadTimer[SetTimer(nullptr, 0, timer->period, &OnThreadTimer)] = timer;
    }
    Run(*timer);
  }

  static void OnThreadTimer(HWND, UINT, UINT_PTR id, DWORD) { Instance().Tick(id); }

  void Tick(UINT_PTR id) {
    std::shared_ptr<QueueTimer> timer;
    {
      std::lock_guard lock(m_mutex);
      const auto found = m_byThreadTimer.find(id);
      if (found == m_byThreadTimer.end())
        return;
      timer = found->second;
      const bool once = timer->period == 0;
      // The first tick comes after the due time, the others after the period.
      if (timer->deleted || once || (timer->firstTick && timer->dueTime != timer->period)) {
        // With dueTime 50 and period 200, the first tick drops the initial thread timer and sets a
        // new one of 200, which has a new id and so a new map entry.
        KillTimer(nullptr, id);
        m_byThreadTimer.erase(found);
        if (!timer->deleted && !once)
          m_byThreadTimer[SetTimer(nullptr, 0, timer->period, &OnThreadTimer)] = timer;
      }
      timer->firstTick = false;
    }
    Run(*timer);
  }

  // One tick of the timer, unless it was deleted meanwhile.
  void Run(QueueTimer &timer) {
    {
      // Checking deleted and setting running under one lock leaves Remove two cases: it sees the
      // tick running, or the tick never starts.
      std::lock_guard lock(m_mutex);
      if (timer.deleted)
        return;
      timer.running = true;
      timer.runningThread = GetCurrentThreadId();
      ResetEvent(timer.idle);
    }
    // Called without the mutex, so the callback can itself create or delete timers, which lock it.
    timer.callback(timer.parameter, TRUE);
    std::lock_guard lock(m_mutex);
    timer.running = false;
    SetEvent(timer.idle);
  }

  std::mutex m_mutex;
  std::condition_variable m_started;
  std::thread m_thread;
  DWORD m_threadId = 0;
  std::uintptr_t m_lastHandle = 0;
  std::map<HANDLE, std::shared_ptr<QueueTimer>> m_timers;
  std::map<UINT_PTR, std::shared_ptr<QueueTimer>> m_byThreadTimer; // timer thread only
};

} // namespace

BOOL CreateTimerQueueTimer(HANDLE *timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                           PVOID parameter, DWORD dueTime, DWORD period, ULONG) {
  if (timer == nullptr || queue != nullptr || callback == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto record = std::make_shared<QueueTimer>();
  record->callback = callback;
  record->parameter = parameter;
  record->dueTime = dueTime;
  record->period = period;
  record->created = GetTickCount64();
  // Manual-reset and signalled from the start, so idle stays set until Run resets it for a tick.
  record->idle = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  *timer = TimerThread::Instance().Add(std::move(record));
  return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE) {
  if (queue != nullptr || !TimerThread::Instance().Remove(timer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
