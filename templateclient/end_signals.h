// The signals that end the program (SIGTERM, SIGINT, SIGHUP) arrive as an event of the UI
// thread's loop instead of interrupting whatever runs, so that shut-down stops the worker and
// the server in order.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class EndSignals {
public:
  // Blocks the signals for the calling thread and every thread it starts later: make it
  // before any thread.
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals &) = delete;
  EndSignals &operator=(const EndSignals &) = delete;

  // From now on an end signal calls the function on this (the UI) thread's event loop.
  void onSignal(std::function<void()> handler);

private:
  int m_file = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
};
