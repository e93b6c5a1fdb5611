// A bound on shut-down after an end signal: the request the worker runs (a decode, a save)
// cannot be cut short, so once the end has begun the process ends by the deadline whatever
// still runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class EndDeadline {
public:
  // Starts counting; at the limit the log is flushed and the process ends with status 0.
  explicit EndDeadline(std::chrono::milliseconds limit);
  // Shut-down finished in time.
  ~EndDeadline();
  EndDeadline(const EndDeadline &) = delete;
  EndDeadline &operator=(const EndDeadline &) = delete;

private:
  std::mutex m_mutex;
  std::condition_variable m_finished;
  bool m_done = false;
  std::thread m_thread;
};
