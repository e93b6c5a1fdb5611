/*
 * Gives each thread a queue of posted messages, sent calls, timers and a quit flag. A queue is
 * made when its thread first asks for it, and other threads reach it by id through a shared
 * registry. They add work under the queue's mutex and then wake the owner by its signal, and by
 * the Qt pump if there is one. The owner serves sent items, fetches messages and waits for more.
 * Closing unregisters the queue first, then refuses new work and releases senders still waiting.
 */
#include <win/messages.h>
#include <win/qt_pump.h>
#include <win/thread.h>
#include <win/thread_queue.h>
#include <win/tick_clock.h>
#include <win/window_registry.h>

#include <algorithm>
#include <unordered_map>

namespace win_detail {

namespace {

// Holds weak references only: the thread's holder owns the queue, and an entry does not prolong
// its life.
struct QueueRegistry {
  std::mutex mutex;
  std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

QueueRegistry &Registry() {
  static QueueRegistry *registry = new QueueRegistry; // lives until the process ends
  return *registry;
}

// Owns the calling thread's queue and closes it when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue)
      ThreadQueue::CloseCurrent();
  }
};

thread_local QueueHolder t_holder;

// Both ends are included, and 0 with 0 means no limit.
bool InRange(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

} // namespace

ThreadQueue::ThreadQueue(DWORD threadId) : m_threadId(threadId), m_signal(CurrentThreadSignal()) {}

ThreadQueue::~ThreadQueue() = default;

std::shared_ptr<ThreadQueue> ThreadQueue::ForCurrentThread() {
  if (!t_holder.queue) {
    auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    auto &registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.queues[queue->ThreadId()] = queue;
    t_holder.queue = std::move(queue);
  }
  t_holder.queue->SyncQtPump();
  return t_holder.queue;
}

std::shared_ptr<ThreadQueue> ThreadQueue::CurrentIfAny() {
  if (t_holder.queue)
    t_holder.queue->SyncQtPump();
  return t_holder.queue;
}

// Runs whenever the owner asks for its queue, since Qt may come or go after the queue was made.
// The pump is dropped without Qt, and replaced when missing or no longer current.
void ThreadQueue::SyncQtPump() {
  bool available = QtPump::AvailableOnCurrentThread();
  std::lock_guard lock(m_mutex);
  if (!available) {
    m_qtPump.reset();
  } else if (!m_qtPump || !m_qtPump->Current()) {
    m_qtPump = std::make_unique<QtPump>(*this);
    m_qtPump->PostWake(); // for whatever arrived before
  }
}

std::shared_ptr<ThreadQueue> ThreadQueue::Find(DWORD threadId) {
  auto &registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.queues.find(threadId);
  return found == registry.queues.end() ? nullptr : found->second.lock();
}

void ThreadQueue::CloseCurrent() {
  // Moving the pointer out makes a second call do nothing and keeps the queue alive to the end of
  // this function.
  auto queue = std::move(t_holder.queue);
  if (!queue)
    return;
  {
    auto &registry = Registry();
    std::lock_guard lock(registry.mutex);
    // Unregistered before it is closed, so new callers no longer find it; those already holding it
    // are turned away by m_closed.
    registry.queues.erase(queue->ThreadId());
  }
  queue->Close();
  ForgetWindowsOfThread(queue->ThreadId());
}

void ThreadQueue::WakeAll() {
  // Takes strong references under the registry lock and wakes after releasing it, so that lock is
  // never held together with a queue's mutex.
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    auto &registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (auto &[id, weak] : registry.queues)
      if (auto queue = weak.lock())
        queues.push_back(std::move(queue));
  }
  for (auto &queue : queues)
    queue->Wake();
}

void ThreadQueue::Close() {
  // Unserved items and the pump are moved out, so senders are notified and the pump destroyed
  // without the mutex.
  std::deque<std::shared_ptr<SentItem>> unserved;
  std::unique_ptr<QtPump> pump;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    unserved.swap(m_sent);
    m_posted.clear();
    pump = std::move(m_qtPump);
  }
  for (auto &item : unserved)
    Complete(*item);
}

bool ThreadQueue::Post(const MSG &message) {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed)
      return false;
    m_posted.push_back(message);
    // Done under the mutex because the owner may replace or drop the pump.
    if (m_qtPump)
      m_qtPump->PostWake();
  }
  m_signal->Notify();
  return true;
}

bool ThreadQueue::Send(const std::shared_ptr<SentItem> &item) {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed)
      return false;
    m_sent.push_back(item);
    if (m_qtPump)
      m_qtPump->PostWake();
  }
  m_signal->Notify();
  return true;
}

void ThreadQueue::PostQuit(int exitCode) {
  {
    std::lock_guard lock(m_mutex);
    // Quit is a flag and not a queued message, so Fetch can hand out matching posted messages
    // first. A second call before it is fetched replaces the code.
    m_quit = true;
    m_quitCode = exitCode;
  }
  Wake();
}

void ThreadQueue::Wake() {
  {
    std::lock_guard lock(m_mutex);
    if (m_qtPump)
      m_qtPump->PostWake();
  }
  m_signal->Notify();
}

void ThreadQueue::Complete(SentItem &item) {
  // Copied first, because once done is set the sender may go on, and the item must not be read
  // after that. The release order makes the results visible to a thread that reads done with
  // acquire.
  auto sender = item.sender;
  item.done.store(true, std::memory_order_release);
  if (sender)
    sender->Notify();
}

// Takes one item at a time and runs it unlocked, so a call may itself post or send to this queue.
// Returns whether anything was taken.
bool ThreadQueue::ServeSent() {
  bool served = false;
  for (;;) {
    std::shared_ptr<SentItem> item;
    {
      std::lock_guard lock(m_mutex);
      if (m_sent.empty())
        return served;
      item = std::move(m_sent.front());
      m_sent.pop_front();
    }
    served = true;
    // Completes the item on every way out of this round, even by an exception from the window
    // procedure; otherwise its sender could wait forever.
    struct Completion {
      SentItem &item;
      ~Completion() { ThreadQueue::Complete(item); }
    } completion{*item};
    if (item->call) {
      try {
        item->call();
        item->handled = true;
      } catch (...) {
        // Kept in the item for the sender, so a failing call does not break the owner's loop.
        item->error = std::current_exception();
      }
    } else if (IsWindowAlive(item->message.hwnd)) {
      item->handled = true;
      item->result = CallWindowProcedure(item->message.hwnd, item->message.message,
                                         item->message.wParam, item->message.lParam);
    }
  }
}

// Looks at posted messages first, then quit, then timers, so a timer comes up only when nothing
// else matches. Without remove, the message, quit flag or timer is left for the next call.
Fetched ThreadQueue::Fetch(MSG &out, HWND window, UINT first, UINT last, bool remove,
                           bool includeQuit) {
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end();) {
      if (it->hwnd && !IsWindowAlive(it->hwnd)) {
        it = m_posted.erase(it); // the window went away: its messages are dropped
        continue;
      }
      // With a window given, messages without a window do not match and stay queued.
      if ((!window || it->hwnd == window) && InRange(it->message, first, last)) {
        out = *it;
        if (remove)
          m_posted.erase(it);
        return Fetched::Message;
      }
      ++it;
    }
    if (includeQuit && m_quit && !window && InRange(WM_QUIT, first, last)) {
      out = MSG{};
      out.message = WM_QUIT;
      out.wParam = static_cast<WPARAM>(m_quitCode);
      out.time = GetTickCount();
      if (remove)
        m_quit = false;
      return Fetched::Quit;
    }
  }
  // A caller that asks for other messages leaves due timers untouched.
  if (!InRange(WM_TIMER, first, last))
    return Fetched::Nothing;
  ULONGLONG now = GetTickCount64();
  if (auto timer = m_timers.TakeDue(now, window, remove)) {
    out = MSG{};
    out.hwnd = timer->window;
    out.message = WM_TIMER;
    out.wParam = timer->id;
    out.lParam = reinterpret_cast<LPARAM>(timer->proc);
    out.time = static_cast<DWORD>(now);
    return Fetched::Message;
  }
  return Fetched::Nothing;
}

// The caller passes the signal's generation from before it looked at the queue. Anything that
// arrived since has changed it, so the wait ends at once and no wakeup is lost.
void ThreadQueue::WaitForInput(std::uint64_t seenGeneration) {
  std::optional<ULONGLONG> untilTimer;
  if (auto due = m_timers.NextDue()) {
    ULONGLONG now = GetTickCount64();
    // An overdue timer gives 0, since the unsigned subtraction would wrap: due 150 at time 130
    // gives 20, due 100 gives 0.
    untilTimer = *due > now ? *due - now : 0;
  }
  SyncQtPump();
  if (QtPump *pump = m_qtPump.get()) { // only this thread replaces it
    pump->ArmTimer(untilTimer);
    // Post, Send and Wake call PostWake before they notify, so work that arrives after this check
    // still reaches the pump.
    if (m_signal->Generation() == seenGeneration)
      pump->WaitForEvents();
    return;
  }
  ThreadSignal::Deadline deadline;
  if (untilTimer)
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*untilTimer);
  m_signal->WaitChanged(seenGeneration, deadline);
}

int ThreadQueue::AddFilter(std::function<bool(MSG &)> filter) {
  int id = m_nextFilter++;
  m_filters.emplace(id, std::move(filter));
  return id;
}

bool ThreadQueue::RemoveFilter(int id) { return m_filters.erase(id) > 0; }

bool ThreadQueue::RunFilters(MSG &message) {
  // Newest first, like nested message loops; a filter may remove itself meanwhile.
  std::vector<std::function<bool(MSG &)>> filters;
  // Ids count up, so the reverse walk gives the newest first. The copies let filters be added or
  // removed while they run; one removed during the pass may still be called in it. The first to
  // return true ends the pass.
  for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it)
    filters.push_back(it->second);
  return std::any_of(filters.begin(), filters.end(),
                     [&](const auto &filter) { return filter(message); });
}

void DropQueuedMessagesFor(HWND window, DWORD threadId) {
  if (auto queue = ThreadQueue::Find(threadId)) {
    std::lock_guard lock(queue->m_mutex);
    // Only posted messages go. Sent items stay, because their senders wait for completion, and
    // ServeSent completes those for a dead window without calling it.
    std::erase_if(queue->m_posted, [&](const MSG &message) { return message.hwnd == window; });
  }
}

} // namespace win_detail
