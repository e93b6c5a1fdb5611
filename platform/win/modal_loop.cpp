/*
 * Runs the two kinds of message loop, both of which hand each fetched message to the same filter
 * and dispatch step. The main loop relies on GetMessage to wait, while the modal loop works on the
 * thread queue directly, because it must also notice that its window has died when no further
 * message arrives. The modal loop has to run on the thread that owns the window.
 */
#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/modal_loop.h>
#include <win/thread.h>
#include <win/thread_queue.h>
#include <win/window.h>
#include <win/window_registry.h>

using namespace win_detail;

namespace {

// A message that a filter claims goes no further: it is neither translated into characters nor
// dispatched.
void DispatchThroughFilters(MSG &message) {
  if (!CallMessageFilters(message)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

// Re-enables the owner a modal window disabled, however the loop ends.
class OwnerDisabled {
public:
  // Remembers the owner only if it was enabled, so an owner that was already disabled, for
  // instance by an outer modal loop, is not enabled too early.
  explicit OwnerDisabled(HWND owner) : m_owner(owner && IsWindowEnabled(owner) ? owner : nullptr) {
    if (m_owner)
      EnableWindow(m_owner, FALSE);
  }
  // The owner may have been destroyed while the loop ran, hence the second check.
  ~OwnerDisabled() {
    if (m_owner && IsWindow(m_owner))
      EnableWindow(m_owner, TRUE);
  }
  OwnerDisabled(const OwnerDisabled &) = delete;
  OwnerDisabled &operator=(const OwnerDisabled &) = delete;

private:
  HWND m_owner;
};

} // namespace

int RunMessageLoop() {
  MSG message;
  // GetMessage has three outcomes: 0 for WM_QUIT, -1 for an error and anything else for a message.
  BOOL got;
  while ((got = GetMessage(&message, nullptr, 0, 0)) != 0) {
    if (got == -1)
      return -1;
    DispatchThroughFilters(message);
  }
  return static_cast<int>(message.wParam);
}

INT_PTR RunModalLoop(HWND window) {
  auto snapshot = SnapshotWindow(window);
  if (!snapshot || snapshot->threadId != GetCurrentThreadId()) {
    SetLastError(snapshot ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  auto queue = ThreadQueue::ForCurrentThread();
  // Written only on this thread, by the dispatch of WM_CLOSE; readable after destruction.
  auto record = KeepWindowRecord(window);
  // A child window lives inside its owner: disabling the owner would disable it too.
  OwnerDisabled ownerDisabled((snapshot->style & WS_CHILD) ? nullptr : snapshot->owner);
  ShowWindow(window, SW_SHOW);
  for (;;) {
    if (!IsWindowAlive(window))
      break;
    // Taken before serving and fetching, so that work arriving after this point counts as new when
    // the loop comes to wait.
    auto seen = queue->Signal()->Generation();
    queue->ServeSent();
    MSG message;
    Fetched fetched = queue->Fetch(message, nullptr, 0, 0, true, true);
    if (fetched == Fetched::Quit) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (fetched == Fetched::Message) {
      DispatchThroughFilters(message);
      continue;
    }
    // ServeSent may have destroyed the window without leaving a message to fetch; waiting now
    // could block with nothing left to wait for.
    if (!IsWindowAlive(window))
      break;
    queue->WaitForInput(seen);
  }
  return static_cast<INT_PTR>(record->closeResult);
}
