/*
 * Runs each body on a detached thread and ties it to a kernel object that can be waited on and
 * asked for its exit code. The new thread takes its id, runs the body, closes its message queue
 * and only then finishes the object. Finishing and reading the exit code both happen under
 * KernelLock.
 */
#include <win/kernel_object.h>
#include <win/last_error.h>
#include <win/thread.h>
#include <win/thread_queue.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace win_detail;

namespace {

// Starts at 1 because 0 in t_threadId means that no id was given yet.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

class ThreadObject : public KernelObject {
public:
  bool IsSignaled(DWORD) const override { return m_finished; }
  // Waiting uses nothing up: a finished thread stays signalled for every waiter.
  void Acquire(DWORD) override {}
  // Call with KernelLock held; the waiters are told after both fields are set.
  void Finish(DWORD exitCode) {
    m_exitCode = exitCode;
    m_finished = true;
    NotifyWaiters();
  }
  DWORD ExitCode() const { return m_finished ? m_exitCode : STILL_ACTIVE; }

private:
  bool m_finished = false;
  DWORD m_exitCode = 0;
};

} // namespace

DWORD GetCurrentThreadId() {
  // Threads not started by CreateThread get their id here, on first asking.
  if (t_threadId == 0)
    t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateThread(std::function<DWORD()> body, DWORD *threadId) {
  if (!body) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The thread holds its own reference, so the object lasts until Finish even if the handle is
  // closed early.
  auto object = std::make_shared<ThreadObject>();
  const DWORD id = g_nextThreadId.fetch_add(1);
  try {
    std::thread([object, id, body = std::move(body)] {
      t_threadId = id;
      DWORD exitCode = body();
      ThreadQueue::CloseCurrent();
      std::lock_guard lock(KernelLock());
      object->Finish(exitCode);
    }).detach();
  } catch (const std::system_error &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId)
    *threadId = id;
  return RegisterKernelObject(object);
}

HANDLE CreateThread(const void *, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    DWORD *threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateThread([start, parameter] { return start(parameter); }, threadId);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD *exitCode) {
  auto object = FindKernelObjectAs<ThreadObject>(thread);
  if (!object || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(KernelLock());
  *exitCode = object->ExitCode();
  return TRUE;
}
