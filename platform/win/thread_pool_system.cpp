/*
 * Runs queued work on detached threads that are started as needed. Queue adds an item and may
 * start a worker; Run takes items in order until it has been idle for the whole lifetime. One
 * mutex guards the queue and both counters.
 */
#include <win/last_error.h>
#include <win/thread_pool_system.h>
#include <win/thread_queue.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int kMaximumThreads = 256;
constexpr auto kIdleLifetime = std::chrono::seconds(20);

class SystemThreadPool {
public:
  bool Queue(std::function<void()> work) {
    std::unique_lock lock(m_mutex);
    m_work.push_back(std::move(work));
    // Compares with all waiting items, the new one included: one idle worker and two items start
    // another thread. At the limit the item just waits.
    if (m_idle < static_cast<int>(m_work.size()) && m_threads < kMaximumThreads) {
      try {
        std::thread([this] { Run(); }).detach();
        // The new worker cannot change the counters before this, since Run needs the mutex held
        // here.
        ++m_threads;
      } catch (const std::system_error &) {
        if (m_threads == 0) { // nobody would ever run it
          m_work.pop_back();
          SetLastError(ERROR_NOT_ENOUGH_MEMORY);
          return false;
        }
      }
    }
    lock.unlock();
    m_available.notify_one();
    return true;
  }

private:
  void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      ++m_idle;
      // False only if the time ran out with the queue still empty, so late work is not left
      // behind.
      bool woken = m_available.wait_for(lock, kIdleLifetime, [&] { return !m_work.empty(); });
      --m_idle;
      if (!woken) {
        --m_threads;
        break;
      }
      auto work = std::move(m_work.front());
      m_work.pop_front();
      // Work runs unlocked, so it may queue more work itself.
      lock.unlock();
      work();
      work = nullptr; // release what the work captured before idling
      lock.lock();
    }
    lock.unlock();
    win_detail::ThreadQueue::CloseCurrent();
  }

  std::mutex m_mutex;
  std::condition_variable m_available;
  std::deque<std::function<void()>> m_work;
  int m_threads = 0;
  int m_idle = 0;
};

SystemThreadPool &Pool() {
  static SystemThreadPool *pool = new SystemThreadPool; // its threads may outlive main
  return *pool;
}

} // namespace

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, LPVOID context, ULONG) {
  if (!function) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return QueueUserWorkItem([function, context] { function(context); });
}

BOOL QueueUserWorkItem(std::function<void()> work) {
  if (!work) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Pool().Queue(std::move(work)) ? TRUE : FALSE;
}
