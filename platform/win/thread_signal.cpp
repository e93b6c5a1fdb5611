/*
 * A counter under a mutex: Notify raises it and wakes the waiters, and WaitChanged returns once it
 * differs from the value its caller read earlier through Generation.
 */
#include <win/thread_signal.h>
#include <win/types.h>

namespace win_detail {

std::uint64_t ThreadSignal::Generation() const {
  std::lock_guard lock(m_mutex);
  return m_generation;
}

void ThreadSignal::Notify() {
  {
    std::lock_guard lock(m_mutex);
    ++m_generation;
  }
  m_changed.notify_all();
}

bool ThreadSignal::WaitChanged(std::uint64_t seen, Deadline deadline) {
  std::unique_lock lock(m_mutex);
  // Comparing with the caller's earlier value also catches a Notify that came before the wait:
  // seen 4, counter now 5, no blocking.
  auto changed = [&] { return m_generation != seen; };
  if (!deadline) {
    m_changed.wait(lock, changed);
    return true;
  }
  return m_changed.wait_until(lock, *deadline, changed);
}

const std::shared_ptr<ThreadSignal> &CurrentThreadSignal() {
  thread_local const std::shared_ptr<ThreadSignal> signal = std::make_shared<ThreadSignal>();
  return signal;
}

ThreadSignal::Deadline DeadlineAfter(std::uint32_t milliseconds) {
  if (milliseconds == INFINITE)
    return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

} // namespace win_detail
