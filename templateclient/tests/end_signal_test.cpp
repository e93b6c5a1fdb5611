// An end signal ends the program by the shut-down deadline even while its UI thread is busy.
#include "program_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <spawn.h>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using brisel_test::exitCodeWithin;

namespace {

// Runs the end child with its argument (none when empty), ends it with SIGTERM and gives its
// output; nothing when it did not end with status 0 in time.
std::optional<std::string> EndedChildOutput(const std::string &running) {
  int out[2];
  if (::pipe(out) != 0)
    return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = BRISEL_END_CHILD;
  std::string argument = running;
  char *argv[] = {program, running.empty() ? nullptr : argument.data(), nullptr};
  char platform[] = "QT_QPA_PLATFORM=offscreen";
  char *environment[] = {platform, nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  // "ready": its end signals are blocked from here on.
  while (output.find("ready") == std::string::npos) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0)
      break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::kill(child, SIGTERM);
  const auto code = exitCodeWithin(child, std::chrono::seconds(60));
  if (!code)
    ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  if (code != 0)
    return std::nullopt;
  return output;
}

} // namespace

TEST(BriselEndSignal, EndsByTheDeadlineWhileTheUiThreadIsBusyAndSaysWhatStillRan) {
  const struct {
    const char *running;
    const char *said;
  } cases[] = {{"", "shut-down takes more than 50 ms; ending now."},
               {"a scanner listing",
                "shut-down takes more than 50 ms (still running: a scanner listing); ending now."}};
  for (const auto &ending : cases) {
    SCOPED_TRACE(ending.running);
    const std::optional<std::string> output = EndedChildOutput(ending.running);
    ASSERT_TRUE(output) << "it ended with status 0";
    EXPECT_NE(output->find(ending.said), std::string::npos) << *output;
    EXPECT_EQ(output->find("a request"), std::string::npos) << *output;
  }
}
