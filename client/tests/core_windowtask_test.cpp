/*
 * Tests WindowTask, which runs a work function on a pool thread and then its done part on the
 * thread of the attached window when the completion message arrives there. TaskWindow passes its
 * messages to the helper, and ServeUntil pumps them. The tests follow tasks through normal
 * completion, a WaitAll that drops the done part, a refused start, helpers sharing a window, and a
 * window or helper that goes before the work ends. Events and promises set the order of the two
 * threads where the result depends on it.
 */
#include <windowmessages.h>
#include <windowtask.h>

#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <sys/mman.h>

namespace {

// A window whose procedure offers every message to its WindowTask first, as the dialog
// base does.
class TaskWindow {
public:
  // The window procedure captures this object and uses the helper by reference, so the helper must
  // outlive the window. Messages sent during creation already reach the helper, before Attach has
  // given it the handle.
  explicit TaskWindow(WindowTask &task) : m_task(task) {
    m_window = CreateWindowEx(0, "TaskWindow", "", 0, nullptr,
                              [this](HWND window, UINT message, WPARAM w, LPARAM l) {
                                LRESULT result = 0;
                                if (m_task.OnMessage(message, w, l, result))
                                  return result;
                                return DefWindowProc(window, message, w, l);
                              });
    m_task.Attach(m_window);
  }
  ~TaskWindow() {
    if (IsWindow(m_window))
      DestroyWindow(m_window);
  }
  HWND Handle() const { return m_window; }

private:
  WindowTask &m_task;
  HWND m_window = nullptr;
};

// A manual-reset event that starts unset. Once set it stays so: IsSet polls with a zero timeout
// without using it up, and a Wait begun after Set returns at once.
class Event {
public:
  Event() : m_handle(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(m_handle); }
  void Set() const { SetEvent(m_handle); }
  bool IsSet() const { return WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0; }
  void Wait() const { WaitForSingleObject(m_handle, INFINITE); }
  HANDLE Handle() const { return m_handle; }

private:
  HANDLE m_handle;
};

// Serves completions on this (the window's) thread until the condition holds.
template <class Condition> bool ServeUntil(Condition condition) {
  // The limit turns a completion that never arrives into a failed assertion instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessage(&message);
    Sleep(1); // serves sent completions too
  }
  return true;
}

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

class WindowTaskTest : public ::testing::Test {
protected:
  // Declared before the window, which refers to it, so it is built first and destroyed last.
  WindowTask m_task{WM_TASK_DONE};
  TaskWindow m_window{m_task};
};

// Task 1 is held by releaseSlow, so task 2 must complete first although it was posted later: 2 +
// 200 gives 202, then 1 + 100 gives 101. Between the two the event must still be unset, because
// one task is outstanding.
TEST_F(WindowTaskTest, EachDoneRunsOnceOnTheWindowThreadAndTheEventWaitsForBoth) {
  const DWORD windowThread = GetCurrentThreadId();
  Event releaseSlow;
  struct Completion {
    int argument;
    int result;
    DWORD thread;
  };
  // Has no lock and relies on the done parts running on this thread, which the recorded thread ids
  // confirm at the end.
  std::vector<Completion> completions;
  auto record = [&](int argument, int result) {
    completions.push_back({argument, result, GetCurrentThreadId()});
  };
  EXPECT_GT(m_task.Post(
                1,
                [&](int argument) {
                  releaseSlow.Wait();
                  return argument + 100;
                },
                record),
            0);
  EXPECT_GT(m_task.Post(
                2, [](int argument) { return argument + 200; }, record),
            0);
  EXPECT_FALSE(IsSignalled(m_task.GetEvent()));
  ASSERT_TRUE(ServeUntil([&] { return completions.size() == 1; }));
  EXPECT_FALSE(IsSignalled(m_task.GetEvent()));
  releaseSlow.Set();
  ASSERT_TRUE(ServeUntil([&] { return completions.size() == 2; }));
  EXPECT_TRUE(IsSignalled(m_task.GetEvent()));
  EXPECT_EQ(m_task.PendingCount(), 0);
  EXPECT_EQ(completions[0].argument, 2);
  EXPECT_EQ(completions[0].result, 202);
  EXPECT_EQ(completions[1].argument, 1);
  EXPECT_EQ(completions[1].result, 101);
  for (const auto &completion : completions)
    EXPECT_EQ(completion.thread, windowThread);
}

TEST_F(WindowTaskTest, WaitAllWithNothingOutstandingReturnsAtOnce) {
  EXPECT_EQ(m_task.WaitAll(INFINITE), WAIT_OBJECT_0);
}

// The worker may finish its work before or after the window thread starts waiting; in
// both orders the wait ends and the done part never runs.
TEST_F(WindowTaskTest, WaitAllWhileWorkRunsEndsWithoutRunningDone) {
  for (bool finishBeforeWait : {false, true}) {
    SCOPED_TRACE(finishBeforeWait);
    Event release;
    std::promise<void> workEnded; // waited on without serving the completion
    bool doneRan = false;
    ASSERT_GT(m_task.Post(
                  0,
                  [&](int) {
                    release.Wait();
                    workEnded.set_value();
                    return 0;
                  },
                  [&](int, int) { doneRan = true; }),
              0);
    std::thread releaser;
    // In one round the work is known to have ended before WaitAll starts. In the other a second
    // thread releases it, leaving this one free to enter the wait while the work may still be
    // running.
    if (finishBeforeWait) {
      release.Set();
      workEnded.get_future().wait(); // the worker is on its way to sending the completion
    } else {
      releaser = std::thread([&] { release.Set(); });
    }
    EXPECT_EQ(m_task.WaitAll(INFINITE), WAIT_OBJECT_0);
    if (releaser.joinable())
      releaser.join();
    EXPECT_FALSE(doneRan);
    EXPECT_EQ(m_task.PendingCount(), 0);
  }
}

TEST(WindowTaskRefusedTest, PoolRefusalLeavesNothingPending) {
  // This function takes the place of the pool's own start call and refuses the work. Post must
  // turn the last error into a negative return value and take back its count; a count left at 1
  // would keep WaitAll(INFINITE) from returning, since no worker exists to lower it.
  WindowTask task(WM_TASK_DONE, [](LPTHREAD_START_ROUTINE, LPVOID, ULONG) -> BOOL {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  });
  TaskWindow window(task);
  bool ran = false;
  EXPECT_EQ(task.Post(
                0,
                [&](int) {
                  ran = true;
                  return 0;
                },
                [&](int, int) { ran = true; }),
            -static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(task.PendingCount(), 0);
  EXPECT_EQ(task.WaitAll(INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(ran);
}

TEST_F(WindowTaskTest, OtherMessagesAndOtherHelpersRecordsAreNotTaken) {
  // An arbitrary starting value, which shows that a message not taken leaves the result untouched.
  LRESULT result = 5;
  EXPECT_FALSE(m_task.OnMessage(WM_USER, 0, 0, result));
  // The right message id is not enough: with both parameters zero it names no record of this
  // helper.
  EXPECT_FALSE(m_task.OnMessage(WM_TASK_DONE, 0, 0, result));
  EXPECT_EQ(result, 5);

  // A second helper on the same window with the same id keeps its own count.
  WindowTask other(WM_TASK_DONE);
  other.Attach(m_window.Handle());
  bool otherDone = false;
  ASSERT_GT(other.Post(
                0, [](int) { return 0; }, [&](int, int) { otherDone = true; }),
            0);
  // m_window only asks m_task, which must not take the other helper's record.
  EXPECT_EQ(other.WaitAll(INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(otherDone);
  EXPECT_EQ(m_task.PendingCount(), 0);
}

TEST(WindowTaskSharedWindowTest, ACompletionOneHelperTookIsNeverReadByAnother) {
  // As the main window does: every message goes to the page's helper, then to its own.
  WindowTask page(WM_TASK_DONE), own(WM_TASK_DONE);
  int pageTook = 0, ownTook = 0;
  const HWND window = CreateWindowEx(0, "TaskWindow", "", 0, nullptr,
                                     [&](HWND hwnd, UINT message, WPARAM w, LPARAM l) {
                                       LRESULT result = 0;
                                       // Both helpers are asked about each message, even one the
                                       // first has taken. By then the page's helper may have
                                       // finished with the record, so the second must turn the
                                       // message down without reading it. Three tasks should
                                       // therefore give counts of 3 and 0.
                                       pageTook += page.OnMessage(message, w, l, result) ? 1 : 0;
                                       ownTook += own.OnMessage(message, w, l, result) ? 1 : 0;
                                       return DefWindowProc(hwnd, message, w, l);
                                     });
  page.Attach(window);
  own.Attach(window);
  int done = 0;
  for (int i = 0; i < 3; ++i)
    ASSERT_GT(page.Post(
                  i, [](int argument) { return argument; }, [&](int, int) { ++done; }),
              0);
  ASSERT_TRUE(ServeUntil([&] { return page.PendingCount() == 0; }));
  EXPECT_EQ(done, 3);
  EXPECT_EQ(pageTook, 3);
  EXPECT_EQ(ownTook, 0);

  // Another helper's record is not even looked at: here one that cannot be read at all.
  void *unreadable =
      mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unreadable, MAP_FAILED);
  LRESULT result = 0;
  // The page has no read access, so following the record pointer would crash the test. The helper
  // has to refuse by the other parameter, which is not its own.
  EXPECT_FALSE(own.OnMessage(WM_TASK_DONE, 1, reinterpret_cast<LPARAM>(unreadable), result));
  munmap(unreadable, 4096);
  DestroyWindow(window);
}

// The window is destroyed while the work is still held, so the completion is certain to find no
// window.
TEST(WindowTaskLifetimeTest, CompletionForAGoneWindowIsDiscardedAndTheCountDrains) {
  WindowTask task(WM_TASK_DONE);
  auto window = std::make_unique<TaskWindow>(task);
  Event release;
  bool doneRan = false;
  ASSERT_GT(task.Post(
                0,
                [&](int) {
                  release.Wait();
                  return 1;
                },
                [&](int, int) { doneRan = true; }),
            0);
  window.reset();
  release.Set();
  // A plain wait on the event, with neither message pumping nor WaitAll, shows that the count
  // reaches zero without the window thread's help.
  WaitForSingleObject(task.GetEvent(), INFINITE);
  EXPECT_FALSE(doneRan);
  EXPECT_EQ(task.PendingCount(), 0);
}

TEST(WindowTaskLifetimeTest, WorkerOutlivingTheHelperAndItsWindowTouchesNothingFreed) {
  auto task = std::make_unique<WindowTask>(WM_TASK_DONE);
  auto window = std::make_unique<TaskWindow>(*task);
  Event release, recordGone;
  // Destroyed with the task record, after the worker's last look at it.
  auto token = std::shared_ptr<void>(nullptr, [&](void *) { recordGone.Set(); });
  ASSERT_GT(task->Post(
                0,
                [&, token](int) {
                  release.Wait();
                  return 0;
                },
                [](int, int) {}),
            0);
  // Drops the test's own reference; while it lasted, recordGone could not be set.
  token.reset();
  window.reset();
  // Goes after the window, whose procedure still uses it, and before the release, so the worker
  // finishes with both gone.
  task.reset();
  release.Set();
  // Also keeps the two events alive until the worker is done, since the work and the deleter
  // capture them by reference.
  recordGone.Wait();
}

TEST(WindowTaskStressTest, ThousandsOfTasksCompleteOnceEachWithWaitsInBetween) {
  WindowTask task(WM_TASK_DONE);
  TaskWindow window(task);
  constexpr int kTasks = 2000;
  // Atomic because several workers may add to it at once, whereas done changes only on the window
  // thread.
  std::atomic<int> worked{0};
  int done = 0;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_GT(task.Post(
                  i,
                  [&](int argument) {
                    ++worked;
                    return argument;
                  },
                  [&](int argument, int result) { done += argument == result ? 1 : 0; }),
              0);
    // Waits after i = 199, 399 and so on up to 1799, nine times in all. The second condition
    // leaves out i = 1999, so tasks 1800 to 1999 are still there for ServeUntil. No messages are
    // pumped between the posts, so the earlier 1800 tasks lose their done parts in the waits.
    if (i % 200 == 199 && i < kTasks - 200) {
      EXPECT_EQ(task.WaitAll(INFINITE), WAIT_OBJECT_0); // drops what completes meanwhile
    }
  }
  ASSERT_TRUE(ServeUntil([&] { return task.PendingCount() == 0; }));
  EXPECT_EQ(worked.load(), kTasks);
  EXPECT_EQ(done, 200); // only the batch after the last wait completes; the rest were dropped
  EXPECT_TRUE(IsSignalled(task.GetEvent()));
}

} // namespace
