// A print system of the test's own: a cupsd with private folders and a Unix socket, whose
// queues print through a capture backend into files. CUPS_SERVER points at it while it runs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct TestQueue {
  std::string name;
  // Given as the PPD's NickName, so the queue reports it as its make and model.
  std::string makeAndModel;
  bool stopped = false;
  int dpi = 203; // the PPD's resolution
};

class PrivateCupsd {
public:
  // Starts cupsd with the queues; throws std::runtime_error when it does not come up.
  explicit PrivateCupsd(const std::vector<TestQueue> &queues);
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd &) = delete;
  PrivateCupsd &operator=(const PrivateCupsd &) = delete;

  // Waits until every job of the queue has ended and returns the bytes of each, in job order.
  std::vector<std::string> CapturedJobs(const std::string &queue) const;
  const std::filesystem::path &Root() const { return m_root; }

private:
  void WriteConfiguration(const std::vector<TestQueue> &queues);
  void WaitUntilListening();
  void Stop();

  std::filesystem::path m_root;
  pid_t m_pid = -1;
  std::string m_previousServer;
  bool m_hadServer = false;
};
