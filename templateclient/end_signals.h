// The signals that end the program (SIGTERM, SIGINT, SIGHUP) are taken by a thread of their
// own instead of interrupting whatever runs: its handler starts the end (the shut-down
// deadline, the UI loop's quit), so that shut-down stops the worker and the server in order,
// and the deadline counts from the signal even while the UI thread is busy.
#pragma once

#include <functional>
#include <thread>

class EndSignals {
public:
  // Blocks the signals for the calling thread and every thread it starts later: make it
  // before any thread.
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals &) = delete;
  EndSignals &operator=(const EndSignals &) = delete;

  // From now on an end signal (one that came before too) calls the function on the signals'
  // own thread.
  void onSignal(std::function<void()> handler);

private:
  int m_file = -1;
  int m_stop = -1; // an event that ends the signals' thread
  std::thread m_thread;
};
