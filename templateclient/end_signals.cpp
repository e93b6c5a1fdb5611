#include "end_signals.h"

#include <QSocketNotifier>

#include <csignal>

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
}

EndSignals::~EndSignals() {
  m_notifier.reset();
  if (m_file >= 0)
    ::close(m_file);
}

void EndSignals::onSignal(std::function<void()> handler) {
  if (m_file < 0)
    return;
  m_notifier = std::make_unique<QSocketNotifier>(m_file, QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                   [file = m_file, handler = std::move(handler)] {
                     signalfd_siginfo info{};
                     while (::read(file, &info, sizeof info) == sizeof info) {
                     }
                     handler();
                   });
}
