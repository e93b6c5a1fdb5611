// A bound on shut-down after an end signal: the request the worker runs (a decode, a save)
// and a scanner listing cannot be cut short, so once the end has begun the process ends by
// the deadline whatever still runs, and what would run after main (the destructors of
// statics and libraries) is skipped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class EndDeadline {
public:
  explicit EndDeadline(std::chrono::milliseconds limit);
  // No end began: the deadline goes unused.
  ~EndDeadline();
  EndDeadline(const EndDeadline &) = delete;
  EndDeadline &operator=(const EndDeadline &) = delete;

  // Any thread: the end has begun; at the limit the log is flushed and the process ends with
  // status 0. Later calls change nothing.
  void start();
  bool started();
  // Any thread: what the shut-down waits for now, named by the deadline's log line; empty
  // when nothing is named.
  void setRunning(std::string what);
  // Shut-down is done: the log is flushed and the process ends now with status 0.
  [[noreturn]] void endNow();

private:
  // With the lock held: the log flushed, the process ended.
  [[noreturn]] static void endProcess();

  const std::chrono::milliseconds m_limit;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_started = false;
  bool m_unused = false;
  std::string m_running;
  std::thread m_thread;
};
