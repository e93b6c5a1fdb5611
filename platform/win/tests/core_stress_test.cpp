// Bounded stress of the queues and waits: many threads posting, sending and waiting at
// once. Every loop has a fixed count; a generous deadline only guards against a hang.
#include "core_test_support.h"

#include <win/sync.h>
#include <win/thread_pool_system.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kThreads = 4;
// Keep this divisible by 4. Every fourth round also sends, so 1000 rounds give 250 sends a thread
// and 1000 in all, matching the total checked below; 1001 rounds would give 251 a thread, 1004 in
// all, against an expected 1001.
constexpr int kPerThread = 1000;

class StressTest : public UiThreadTest {};

TEST_F(StressTest, PostsAndSendsFromManyThreadsAllArriveOnce) {
  std::atomic<int> posted{0};
  std::atomic<int> sent{0};
  RecordingWindow window([&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
    if (message == WM_USER)
      ++posted;
    if (message == WM_USER + 1) {
      ++sent;
      // The answer depends on the request, so a sender can notice a reply that belongs to a
      // different value.
      return lParam + 1;
    }
    return 0;
  });
  // Counts finished workers. They cannot simply be joined first, since their sends block until
  // this thread serves them.
  HANDLE finished = CreateSemaphore(nullptr, 0, kThreads, nullptr);
  std::atomic<int> wrongAnswers{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        PostMessage(window.Handle(), WM_USER, 0, 0);
        if (i % 4 == 0 && SendMessage(window.Handle(), WM_USER + 1, 0, i) != i + 1)
          ++wrongAnswers;
      }
      ReleaseSemaphore(finished, 1, nullptr);
    });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int done = 0;
  while (done < kThreads && std::chrono::steady_clock::now() < deadline) {
    if (WaitForSingleObject(finished, 10) == WAIT_OBJECT_0)
      ++done;
    // The wait above serves sent messages but leaves posted ones queued, so they need a pump of
    // their own.
    PumpPending();
  }
  for (auto &worker : workers)
    worker.join();
  // With the workers gone no further post can arrive, so the counts are final after this drain.
  PumpPending();
  CloseHandle(finished);
  EXPECT_EQ(done, kThreads);
  EXPECT_EQ(posted.load(), kThreads * kPerThread);
  EXPECT_EQ(sent.load(), kThreads * kPerThread / 4);
  EXPECT_EQ(wrongAnswers.load(), 0);
}

TEST(StressWaitTest, SemaphoreAndMutexHandOffsBalance) {
  HANDLE items = CreateSemaphore(nullptr, 0, 4, nullptr);
  // Together the semaphores model a buffer of four places: space starts full and items empty. A
  // unit is taken from one before it is released to the other, so neither release can pass the
  // maximum of 4.
  HANDLE space = CreateSemaphore(nullptr, 4, 4, nullptr);
  HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
  int counter = 0; // guarded by the mutex
  std::atomic<int> consumed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] { // producers
      for (int i = 0; i < kPerThread; ++i) {
        // Space is taken before the mutex. A producer that held the mutex while waiting for space
        // would shut out the consumers who free it.
        WaitForSingleObject(space, INFINITE);
        WaitForSingleObject(mutex, INFINITE);
        ++counter;
        ReleaseMutex(mutex);
        ReleaseSemaphore(items, 1, nullptr);
      }
    });
    threads.emplace_back([&] { // consumers
      HANDLE both[] = {items, mutex};
      for (int i = 0; i < kPerThread; ++i) {
        // Takes an item and the mutex in one step, so a consumer does not hold the mutex while it
        // waits for an item.
        WaitForMultipleObjects(2, both, TRUE, INFINITE);
        --counter;
        ReleaseMutex(mutex);
        ReleaseSemaphore(space, 1, nullptr);
        ++consumed;
      }
    });
  }
  for (auto &thread : threads)
    thread.join();
  // Producers and consumers run equally many rounds, so all loops can finish, and 4000 increments
  // meet 4000 decrements. A lost update would leave a remainder.
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(consumed.load(), kThreads * kPerThread);
  for (HANDLE handle : {items, space, mutex})
    CloseHandle(handle);
}

TEST(StressPoolTest, SystemPoolRunsEveryQueuedItem) {
  constexpr int kItems = 2000;
  std::atomic<int> ran{0};
  HANDLE all = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < kItems; ++i)
    ASSERT_TRUE(QueueUserWorkItem([&] {
      // The atomic increment gives each item its own count, so exactly one of them sees 2000 and
      // sets the event. A lost item would show up as a timeout of the wait below.
      if (++ran == kItems)
        SetEvent(all);
    }));
  EXPECT_EQ(WaitForSingleObject(all, 120000), WAIT_OBJECT_0);
  CloseHandle(all);
}

} // namespace
