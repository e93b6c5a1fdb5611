#include "end_deadline.h"

#include "app_log.h"

#include <unistd.h>

EndDeadline::EndDeadline(std::chrono::milliseconds limit) {
  m_thread = std::thread([this, limit] {
    std::unique_lock lock(m_mutex);
    if (m_finished.wait_for(lock, limit, [this] { return m_done; }))
      return;
    SPDLOG_WARN("shut-down takes more than {0} ms (a request still runs); ending now.",
                limit.count());
    spdlog::default_logger()->flush();
    ::_exit(0);
  });
}

EndDeadline::~EndDeadline() {
  {
    std::lock_guard lock(m_mutex);
    m_done = true;
  }
  m_finished.notify_all();
  m_thread.join();
}
