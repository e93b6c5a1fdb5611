#include <windowtask.h>

#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread_pool_system.h>

#include <new>

struct WindowTask::State {
  HWND m_hWnd = nullptr;
  HANDLE m_hEvent = nullptr;
  std::atomic<int> m_bWaiting{0};
  UINT m_uMsg = 0;
  int m_nPending = 0;
  // Count and event change together, so the event is signalled exactly when the count is 0.
  std::mutex m_countLock;

  ~State() {
    if (m_hEvent)
      CloseHandle(m_hEvent);
  }

  void AddPending() {
    std::lock_guard lock(m_countLock);
    if (m_nPending++ == 0)
      ResetEvent(m_hEvent);
  }

  void RemovePending() {
    std::lock_guard lock(m_countLock);
    if (--m_nPending == 0)
      SetEvent(m_hEvent);
  }
};

struct WindowTask::Task {
  int argument = 0;
  Work work;
  Done done;
  int result = 0;
  std::shared_ptr<State> owner;
  // Set by the window thread when it takes the record over; the worker keeps its own
  // reference, since the record is gone by the time it looks.
  std::shared_ptr<std::atomic<bool>> claimed = std::make_shared<std::atomic<bool>>(false);
};

namespace {

constexpr int kNoRecord = -static_cast<int>(ERROR_INSUFFICIENT_BUFFER); // -122

// Counts a completion as finished however the done part ends.
struct PendingRelease {
  WindowTask::State &state;
  ~PendingRelease() { state.RemovePending(); }
};

} // namespace

WindowTask::WindowTask(UINT uMsg)
    : WindowTask(uMsg, [](LPTHREAD_START_ROUTINE function, LPVOID context, ULONG flags) {
        return QueueUserWorkItem(function, context, flags);
      }) {}

WindowTask::WindowTask(UINT uMsg, WorkItemQueue queue)
    : m_state(std::make_shared<State>()), m_queue(std::move(queue)) {
  m_state->m_uMsg = uMsg;
}

int WindowTask::Attach(HWND hWnd) {
  std::lock_guard lock(m_state->m_countLock);
  m_state->m_hWnd = hWnd;
  if (!m_state->m_hEvent)
    m_state->m_hEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  m_state->m_nPending = 0;
  SetEvent(m_state->m_hEvent);
  return 0;
}

int WindowTask::Post(int argument, Work work, Done done) {
  if (!m_state->m_hEvent)
    return -static_cast<int>(ERROR_INVALID_WINDOW_HANDLE); // not attached yet
  std::unique_ptr<Task> task;
  try {
    task.reset(new Task{argument, std::move(work), std::move(done), 0, m_state});
  } catch (const std::bad_alloc &) {
    return kNoRecord;
  }
  m_state->AddPending();
  if (!m_queue(&WindowTask::Worker, task.get(), 0)) {
    DWORD error = GetLastError();
    m_state->RemovePending();
    return error ? -static_cast<int>(error) : -1;
  }
  task.release(); // the worker owns it now
  return 1;
}

DWORD WindowTask::Worker(LPVOID context) {
  std::unique_ptr<Task> task(static_cast<Task *>(context));
  task->result = task->work(task->argument);
  std::shared_ptr<State> state = task->owner;
  auto claimed = task->claimed;
  if (!state->m_bWaiting.load()) {
    Task *record = task.release();
    // The owner rides along, so that no other task helper of the window reads the record.
    SendMessage(state->m_hWnd, state->m_uMsg, reinterpret_cast<WPARAM>(state.get()),
                reinterpret_cast<LPARAM>(record));
    if (claimed->load())
      return 0;         // the window thread ran (or dropped) the completion and freed the record
    task.reset(record); // the window is gone: nobody took it
  }
  task.reset();
  state->RemovePending();
  return 0;
}

BOOL WindowTask::OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult) {
  // Another task helper's record may be freed already: only our own is ever looked at.
  if (uMsg != m_state->m_uMsg || wParam != reinterpret_cast<WPARAM>(m_state.get()) || !lParam)
    return FALSE;
  auto *record = reinterpret_cast<Task *>(lParam);
  record->claimed->store(true);
  PendingRelease release{*m_state}; // after the record is destroyed
  std::unique_ptr<Task> task(record);
  lResult = 0;
  // While WaitAll blocks, the page is going away: its completions must not run.
  if (!m_state->m_bWaiting.load())
    task->done(task->argument, task->result);
  return TRUE;
}

DWORD WindowTask::WaitAll(DWORD milliseconds) {
  m_state->m_bWaiting.store(1);
  DWORD result = WaitForSingleObject(m_state->m_hEvent, milliseconds);
  m_state->m_bWaiting.store(0);
  return result;
}

HANDLE WindowTask::GetEvent() const { return m_state->m_hEvent; }

int WindowTask::PendingCount() const {
  std::lock_guard lock(m_state->m_countLock);
  return m_state->m_nPending;
}
