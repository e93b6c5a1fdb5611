// Running the built programs in tests: brisel copied into a folder of its own beside its
// configuration, with private XDG folders, offscreen; briselprobe run to its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace brisel_test {

// The whole file as text; empty when it cannot be read.
std::string readText(const std::filesystem::path &file);

// The exit code once the process has ended within the limit (-1: not normally); nothing when
// it still runs.
std::optional<int> exitCodeWithin(pid_t pid, std::chrono::seconds limit);

// A loopback port nobody listens on just now.
std::uint16_t freePort();

// A private home: bin/ with brisel and its brisel-config.json, the XDG folders and a SANE
// configuration without backends.
struct ProgramHome {
  ProgramHome(const std::filesystem::path &root, const std::string &configText);
  std::filesystem::path root;
  std::filesystem::path program;
  std::vector<std::string> environment() const;
};

struct Finished {
  int exitCode = -1; // -1 when it did not end normally
  std::string out;
  std::string err;
};

// Runs the program to its end (killed after the limit) and collects its output.
Finished runToEnd(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                  std::chrono::seconds limit = std::chrono::seconds(60));

// A started program, ended with SIGTERM (then SIGKILL) when the object goes.
class RunningProgram {
public:
  RunningProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                 const std::filesystem::path &errorFile);
  ~RunningProgram();
  RunningProgram(const RunningProgram &) = delete;
  RunningProgram &operator=(const RunningProgram &) = delete;

  pid_t pid() const { return m_pid; }
  bool isRunning();
  // Sends SIGTERM and waits: the exit code, or nothing when it did not end normally in time.
  std::optional<int> terminate(std::chrono::seconds limit = std::chrono::seconds(30));

private:
  std::optional<int> waitFor(std::chrono::seconds limit);
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

} // namespace brisel_test
