/*
 * A thread made at construction sleeps until start or the destructor wakes it, then counts down
 * the limit and ends the process. The flags and the running name share one mutex, and the flags
 * are the wait conditions, so a start that comes before the thread waits is not lost.
 */
#include "end_deadline.h"

#include "app_log.h"

#include <unistd.h>

EndDeadline::EndDeadline(std::chrono::milliseconds limit) : m_limit(limit) {
  m_thread = std::thread([this] {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started || m_unused; });
    if (m_unused)
      return;
    // Only the end of the process (endNow, or this) stops the count.
    if (m_changed.wait_for(lock, m_limit, [this] { return m_unused; }))
      return;
    if (m_running.empty())
      SPDLOG_WARN("shut-down takes more than {0} ms; ending now.", m_limit.count());
    else
      SPDLOG_WARN("shut-down takes more than {0} ms (still running: {1}); ending now.",
                  m_limit.count(), m_running);
    // The wait returned with the lock held, as endProcess requires.
    endProcess();
  });
}

EndDeadline::~EndDeadline() {
  {
    std::lock_guard lock(m_mutex);
    m_unused = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void EndDeadline::start() {
  {
    std::lock_guard lock(m_mutex);
    m_started = true;
  }
  m_changed.notify_all();
}

void EndDeadline::setRunning(std::string what) {
  std::lock_guard lock(m_mutex);
  m_running = std::move(what);
}

bool EndDeadline::started() {
  std::lock_guard lock(m_mutex);
  return m_started;
}

void EndDeadline::endNow() {
  // Held to the end: the deadline cannot flush or end the process meanwhile.
  std::unique_lock lock(m_mutex);
  endProcess();
}

void EndDeadline::endProcess() {
  // _exit runs no destructors or exit handlers, so buffered lines must be written here; after the
  // logging has stopped there is no default logger.
  if (const auto logger = spdlog::default_logger())
    logger->flush();
  ::_exit(0);
}
