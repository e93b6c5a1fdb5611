#include <win/last_error.h>
#include <win/thread.h>
#include <win/thread_queue.h>
#include <win/tick_clock.h>
#include <win/timer.h>
#include <win/window_registry.h>

#include <algorithm>

using namespace win_detail;

namespace {

// The window must live on the calling thread; a null window means the thread itself.
bool OwnedByCallingThread(HWND window) {
  if (!window)
    return true;
  auto snapshot = SnapshotWindow(window);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (snapshot->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

} // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (!OwnedByCallingThread(window))
    return 0;
  auto queue = ThreadQueue::ForCurrentThread();
  UINT interval = std::max(elapse, USER_TIMER_MINIMUM);
  UINT_PTR used = queue->Timers().Set(window, id, interval, proc, GetTickCount64());
  queue->Wake(); // a waiting loop must wait for the new timer too
  return window ? (id ? id : 1) : used;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!OwnedByCallingThread(window))
    return FALSE;
  auto queue = ThreadQueue::CurrentIfAny();
  if (!queue || !queue->Timers().Kill(window, id)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
