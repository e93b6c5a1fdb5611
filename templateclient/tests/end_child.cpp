// A program that ends as brisel does on an end signal, but whose UI thread never returns to
// its loop: only the shut-down deadline can end it. Its argument, when given, names what the
// shut-down waits for.
#include "end_deadline.h"
#include "end_signals.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv) {
  EndSignals endSignals;
  QCoreApplication application(argc, argv);
  EndDeadline deadline(std::chrono::milliseconds(50));
  if (argc > 1)
    deadline.setRunning(argv[1]);
  endSignals.onSignal([&deadline] { deadline.start(); });
  std::puts("ready");
  std::fflush(stdout);
  for (;;)
    ::pause(); // the end signals are blocked: nothing interrupts this
}
