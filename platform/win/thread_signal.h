// Internal: one wake-up channel per thread. Everything that can end a thread's wait
// (a kernel object changing state, a message or a sent message arriving, a reply to its
// own send, the test clock moving) notifies the waiting thread's signal. Waiters read the
// generation before they check their condition, so no notification is lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace win_detail {

class ThreadSignal {
public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  std::uint64_t Generation() const;
  void Notify();
  // Waits until the generation differs from `seen` or the deadline passes; false on time-out.
  bool WaitChanged(std::uint64_t seen, Deadline deadline);

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint64_t m_generation = 0;
};

// The calling thread's signal; it outlives the thread for whoever still holds it.
const std::shared_ptr<ThreadSignal> &CurrentThreadSignal();

// Deadline `milliseconds` from now, or none for INFINITE.
ThreadSignal::Deadline DeadlineAfter(std::uint32_t milliseconds);

} // namespace win_detail
