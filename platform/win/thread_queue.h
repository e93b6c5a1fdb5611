// Internal: one thread's message queue. Any thread may post to it, send to it (the sender
// blocks until the owner has handled the message) or hand it a function; only the owner
// takes messages out, serves the sent ones and runs its timers.
#pragma once

#include <win/thread_signal.h>
#include <win/timer_list.h>
#include <win/types.h>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace win_detail {

class QtPump;

// A message sent from another thread, or a blocking hand-off when `call` is set.
struct SentItem {
  MSG message;
  std::function<void()> call;
  LRESULT result = 0;
  bool handled = false; // false when the target went away first
  std::exception_ptr error;
  std::shared_ptr<ThreadSignal> sender;
  std::atomic<bool> done{false}; // set last, once the fields above are final
};

enum class Fetched { Message, Quit, Nothing };

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
  explicit ThreadQueue(DWORD threadId);
  ~ThreadQueue();

  // The calling thread's queue, created on first use.
  static std::shared_ptr<ThreadQueue> ForCurrentThread();
  static std::shared_ptr<ThreadQueue> CurrentIfAny();
  static std::shared_ptr<ThreadQueue> Find(DWORD threadId);
  // Ends the calling thread's queue: pending sends complete unhandled, its windows go.
  static void CloseCurrent();
  static void WakeAll();

  DWORD ThreadId() const { return m_threadId; }

  // Any thread. False when the queue has closed.
  bool Post(const MSG &message);
  bool Send(const std::shared_ptr<SentItem> &item);
  void PostQuit(int exitCode);
  void Wake();

  // Owner thread only.
  // Binds the queue to the Qt application running on this thread, or unbinds it.
  void SyncQtPump();
  bool ServeSent();
  Fetched Fetch(MSG &out, HWND window, UINT first, UINT last, bool remove, bool includeQuit);
  // Blocks until something may have arrived, a timer may be due or the generation moved.
  void WaitForInput(std::uint64_t seenGeneration);
  TimerList &Timers() { return m_timers; }
  // Message filters run before a loop dispatches a message; true means handled.
  int AddFilter(std::function<bool(MSG &)> filter);
  bool RemoveFilter(int id);
  bool RunFilters(MSG &message);

  const std::shared_ptr<ThreadSignal> &Signal() const { return m_signal; }

  // Completes a sent item and wakes its sender.
  static void Complete(SentItem &item);

private:
  void Close();
  void DropWindowMessages(HWND window);
  friend void DropQueuedMessagesFor(HWND window, DWORD threadId);

  const DWORD m_threadId;
  const std::shared_ptr<ThreadSignal> m_signal;
  std::mutex m_mutex;
  std::deque<MSG> m_posted;
  std::deque<std::shared_ptr<SentItem>> m_sent;
  bool m_quit = false;
  int m_quitCode = 0;
  bool m_closed = false;
  std::unique_ptr<QtPump> m_qtPump; // set and cleared by the owner, used under m_mutex
  TimerList m_timers;
  std::map<int, std::function<bool(MSG &)>> m_filters;
  int m_nextFilter = 1;
};

// Drops posted messages for a window that is being destroyed.
void DropQueuedMessagesFor(HWND window, DWORD threadId);

} // namespace win_detail
