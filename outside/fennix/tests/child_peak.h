// Work run in a forked child of its own, so that the peak of resident memory it reaches is
// measured apart from the test's: the growth over what the child held when it began. Fork
// only from a test that runs no other thread.
#pragma once

#include <fstream>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

struct ChildPeak {
  int result = -1;           // what the work returned
  long growthKilobytes = -1; // the child's peak over its start; -1 when it did not report
};

// The named figure of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
inline long OwnMemoryFigure(const std::string &name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0)
      return std::stol(line.substr(name.size() + 1));
  return -1;
}

inline ChildPeak RunInChild(const std::function<int()> &work) {
  ChildPeak peak;
  int pipe[2];
  if (::pipe(pipe) != 0)
    return peak;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    const long start = OwnMemoryFigure("VmRSS");
    ChildPeak measured;
    measured.result = work();
    measured.growthKilobytes = OwnMemoryFigure("VmHWM") - start;
    (void)!::write(pipe[1], &measured, sizeof measured);
    ::_exit(0);
  }
  ::close(pipe[1]);
  if (child > 0 && ::read(pipe[0], &peak, sizeof peak) != sizeof peak)
    peak = ChildPeak();
  ::close(pipe[0]);
  if (child > 0)
    ::waitpid(child, nullptr, 0);
  return peak;
}
