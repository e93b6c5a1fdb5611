/*
 * Builds Win32-style posting, sending and message loops on one ThreadQueue per thread. A post goes
 * into the target's queue and returns; a send to another thread, or InvokeOnThread, queues a
 * SentItem and blocks until it is done. While blocked, the sender serves items sent to itself, so
 * two threads sending to each other do not deadlock. The loops likewise serve sent items before
 * they look for posted messages. Each wait notes the signal's generation before checking for work,
 * so a wake-up in between is not lost.
 */
#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/thread.h>
#include <win/thread_queue.h>
#include <win/tick_clock.h>
#include <win/window_registry.h>

#include <atomic>

using namespace win_detail;

namespace {

std::atomic<DWORD> g_uiThreadId{0};

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG made;
  made.hwnd = window;
  made.message = message;
  made.wParam = wParam;
  made.lParam = lParam;
  made.time = GetTickCount();
  return made;
}

// Blocks until the item is done, serving what is sent to the calling thread meanwhile.
void WaitUntilDone(const SentItem &item) {
  const auto &signal = CurrentThreadSignal();
  auto own = ThreadQueue::CurrentIfAny();
  for (;;) {
    // Read before the done check: if the item finishes just after that check, the generation no
    // longer equals seen and the wait below returns instead of sleeping on.
    auto seen = signal->Generation();
    if (item.done.load(std::memory_order_acquire))
      return;
    // After serving something, look at the item again before sleeping, as it may have finished
    // meanwhile.
    if (own && own->ServeSent())
      continue;
    signal->WaitChanged(seen, std::nullopt);
  }
}

std::shared_ptr<ThreadQueue> QueueOfWindow(HWND window) {
  auto snapshot = SnapshotWindow(window);
  return snapshot ? ThreadQueue::Find(snapshot->threadId) : nullptr;
}

} // namespace

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window means a thread message to the caller's own queue.
  auto queue = window ? QueueOfWindow(window) : ThreadQueue::ForCurrentThread();
  if (!queue || !queue->Post(MakeMessage(window, message, wParam, lParam))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto queue = threadId == GetCurrentThreadId() ? ThreadQueue::ForCurrentThread()
                                                : ThreadQueue::Find(threadId);
  if (!queue || !queue->Post(MakeMessage(nullptr, message, wParam, lParam))) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto snapshot = SnapshotWindow(window);
  if (!snapshot) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // On the owner's own thread the procedure runs nested, ahead of messages already posted.
  if (snapshot->threadId == GetCurrentThreadId())
    return CallWindowProcedure(window, message, wParam, lParam);
  auto queue = ThreadQueue::Find(snapshot->threadId);
  auto item = std::make_shared<SentItem>();
  item->message = MakeMessage(window, message, wParam, lParam);
  // WaitUntilDone sleeps on this thread's signal, so the item carries it along for the wake-up.
  item->sender = CurrentThreadSignal();
  if (!queue || !queue->Send(item)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WaitUntilDone(*item);
  // Done without handled means the item was given up before a procedure took it.
  if (!item->handled)
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return item->result;
}

void PostQuitMessage(int exitCode) { ThreadQueue::ForCurrentThread()->PostQuit(exitCode); }

BOOL GetMessage(MSG *message, HWND window, UINT first, UINT last) {
  // The -1 counts as true in a bare while (GetMessage(...)), so loops should test for a result
  // above 0.
  if (!message || (window && !IsWindowAlive(window))) {
    SetLastError(message ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto queue = ThreadQueue::ForCurrentThread();
  for (;;) {
    auto seen = queue->Signal()->Generation();
    queue->ServeSent();
    switch (queue->Fetch(*message, window, first, last, true, true)) {
    case Fetched::Message:
      // A WM_QUIT posted as a thread message ends the loop too, as PostQuitMessage's does.
      return message->message == WM_QUIT ? FALSE : TRUE;
    case Fetched::Quit:
      return FALSE;
    case Fetched::Nothing:
      break;
    }
    // Serving sent messages may have destroyed the window; without this second check the loop
    // would wait for input to a window that is gone.
    if (window && !IsWindowAlive(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    queue->WaitForInput(seen);
  }
}

BOOL PeekMessage(MSG *message, HWND window, UINT first, UINT last, UINT removeFlags) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto queue = ThreadQueue::ForCurrentThread();
  queue->ServeSent();
  // Quit counts as found too, so TRUE does not promise an ordinary message.
  return queue->Fetch(*message, window, first, last, (removeFlags & PM_REMOVE) != 0, true) !=
                 Fetched::Nothing
             ? TRUE
             : FALSE;
}

BOOL WaitMessage() {
  auto queue = ThreadQueue::ForCurrentThread();
  for (;;) {
    auto seen = queue->Signal()->Generation();
    queue->ServeSent();
    MSG message;
    // Fetched without removal, so the message is still there for the GetMessage that follows.
    if (queue->Fetch(message, nullptr, 0, 0, false, true) != Fetched::Nothing)
      return TRUE;
    queue->WaitForInput(seen);
  }
}

BOOL TranslateMessage(const MSG *) { return FALSE; }

LRESULT DispatchMessage(const MSG *message) {
  if (!message)
    return 0;
  // A timer procedure is called without a window check, so it also serves timers that have no
  // window. A WM_TIMER with lParam 0 goes to the window procedure below.
  if (message->message == WM_TIMER && message->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(message->lParam);
    proc(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  auto snapshot = SnapshotWindow(message->hwnd);
  if (!snapshot || snapshot->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CallWindowProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

int AddMessageFilter(MessageFilter filter) {
  return ThreadQueue::ForCurrentThread()->AddFilter(std::move(filter));
}

BOOL RemoveMessageFilter(int filterId) {
  auto queue = ThreadQueue::CurrentIfAny();
  return queue && queue->RemoveFilter(filterId) ? TRUE : FALSE;
}

BOOL CallMessageFilters(MSG &message) {
  auto queue = ThreadQueue::CurrentIfAny();
  return queue && queue->RunFilters(message) ? TRUE : FALSE;
}

void SetUiThread(DWORD threadId) { g_uiThreadId.store(threadId); }

DWORD GetUiThreadId() { return g_uiThreadId.load(); }

BOOL InvokeOnThread(DWORD threadId, std::function<void()> call) {
  // Thread 0 is what GetUiThreadId gives when none is set, so the call then runs right here, and
  // an exception passes straight to the caller.
  if (threadId == 0 || threadId == GetCurrentThreadId()) {
    call();
    return TRUE;
  }
  auto queue = ThreadQueue::Find(threadId);
  auto item = std::make_shared<SentItem>();
  item->call = std::move(call);
  item->sender = CurrentThreadSignal();
  if (!queue || !queue->Send(item)) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  // Blocking here is what lets InvokeOnUiThread capture its function and result by reference: the
  // caller's frame outlives the call.
  WaitUntilDone(*item);
  if (item->error)
    std::rethrow_exception(item->error);
  return item->handled ? TRUE : FALSE;
}
