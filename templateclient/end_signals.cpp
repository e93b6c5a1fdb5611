/*
 * Blocked signals stay pending and are read as data from a descriptor, so the handler runs as
 * ordinary thread code, free of the limits of a signal handler. The thread polls that descriptor
 * together with an event the destructor writes to.
 */
#include "end_signals.h"

#include <csignal>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t endSignalSet() {
  sigset_t endSet;
  sigemptyset(&endSet);
  sigaddset(&endSet, SIGTERM);
  sigaddset(&endSet, SIGINT);
  sigaddset(&endSet, SIGHUP);
  return endSet;
}

} // namespace

EndSignals::EndSignals() {
  const sigset_t endSet = endSignalSet();
  pthread_sigmask(SIG_BLOCK, &endSet, nullptr);
  m_file = signalfd(-1, &endSet, SFD_CLOEXEC | SFD_NONBLOCK);
  m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EndSignals::~EndSignals() {
  if (m_thread.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stop, &one, sizeof one);
    m_thread.join();
  }
  for (const int file : {m_file, m_stop})
    if (file >= 0)
      ::close(file);
}

void EndSignals::onSignal(std::function<void()> handler) {
  // A missing descriptor or a second call leaves everything as it is.
  if (m_file < 0 || m_stop < 0 || m_thread.joinable())
    return;
  m_thread = std::thread([file = m_file, stop = m_stop, handler = std::move(handler)] {
    pollfd waited[] = {{file, POLLIN, 0}, {stop, POLLIN, 0}};
    while (::poll(waited, 2, -1) >= 0 || errno == EINTR) {
      // Stop is looked at first, so a signal arriving with it is not handled.
      if (waited[1].revents != 0)
        return;
      bool signalled = false;
      signalfd_siginfo info{};
      // Empties the non-blocking descriptor: SIGINT and SIGTERM pending together give one handler
      // call.
      while (::read(file, &info, sizeof info) == sizeof info)
        signalled = true;
      if (signalled)
        handler();
    }
  });
}
