// Runs work on the system thread pool and its completion on the owning window's thread,
// counting what is still outstanding so that a page can wait for its work to drain.
#pragma once

#include <win/thread.h>
#include <win/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class WindowTask {
public:
  using Work = std::function<int(int argument)>;
  using Done = std::function<void(int argument, int result)>;
  // How work items reach a pool; QueueUserWorkItem unless a test says otherwise.
  using WorkItemQueue = std::function<BOOL(LPTHREAD_START_ROUTINE, LPVOID, ULONG)>;

  struct Task;

  explicit WindowTask(UINT uMsg);
  WindowTask(UINT uMsg, WorkItemQueue queue);

  // Binds the window that receives the completions; 0.
  int Attach(HWND hWnd);
  // Positive when queued; -122 when the record could not be had; -(system error) when the
  // pool refused the work (nothing changes then).
  int Post(int argument, Work work, Done done);
  // Blocks (still serving sent messages) until no task is outstanding; completions that
  // arrive meanwhile are dropped. WAIT_OBJECT_0 when drained.
  DWORD WaitAll(DWORD milliseconds);
  // Offer every window message first; TRUE when it was this task helper's completion.
  BOOL OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult);

  // Signalled exactly while no task is outstanding.
  HANDLE GetEvent() const;
  int PendingCount() const;

  // Shared with the tasks in flight, so that a worker finishing after the window object
  // has gone touches nothing freed.
  struct State;

private:
  static DWORD Worker(LPVOID context);

  std::shared_ptr<State> m_state;
  WorkItemQueue m_queue;
};
