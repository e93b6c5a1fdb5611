// A program started as a child process for tests that need a real process of their own (a
// second instance, a process killed outright), a wait on a condition and reading what the
// child wrote.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childtest {

// What a child wrote into a file (empty while there is none).
inline std::string ReadText(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool Eventually(const std::function<bool()> &condition,
                       std::chrono::seconds limit = std::chrono::minutes(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// One started program, ended (SIGTERM, then waited for) when the object goes. Its standard
// error is appended to `errors`, its standard output to `output` when one is named.
class Child {
public:
  Child(const std::filesystem::path &program, const std::vector<std::string> &arguments,
        const std::vector<std::string> &environment, const std::filesystem::path &errors,
        const std::filesystem::path &output = {}) {
    std::vector<std::string> args = {program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv, envp;
    for (auto &arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (auto &entry : env)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    if (!output.empty())
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0600);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGTERM);
      Wait(std::chrono::seconds(10));
      if (!m_status)
        ::kill(m_pid, SIGKILL), Wait(std::chrono::seconds(10));
    }
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The exit status once it ended within the limit.
  std::optional<int> Wait(std::chrono::seconds limit) {
    Eventually(
        [&] {
          int status = 0;
          if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
          return m_status.has_value();
        },
        limit);
    return m_status;
  }

private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

} // namespace childtest
