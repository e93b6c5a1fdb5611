// An end signal ends the program by the shut-down deadline even while its UI thread is busy.
#include "program_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>

#include <sys/wait.h>
#include <unistd.h>

using brisel_test::exitCodeWithin;

TEST(BriselEndSignal, EndsByTheDeadlineWhileTheUiThreadIsBusy) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = BRISEL_END_CHILD;
  char *argv[] = {program, nullptr};
  char platform[] = "QT_QPA_PLATFORM=offscreen";
  char *environment[] = {platform, nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, argv, environment), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char ready[6] = {};
  ASSERT_EQ(::read(out[0], ready, 5), 5); // its end signals are blocked from here on
  ::kill(child, SIGTERM);
  const auto code = exitCodeWithin(child, std::chrono::seconds(60));
  if (!code)
    ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
  ::close(out[0]); // open until then: its last log line goes there
  EXPECT_EQ(code, 0);
}
