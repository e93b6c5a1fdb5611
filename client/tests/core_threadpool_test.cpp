/*
 * Checks ThreadPool from the caller's side: tasks go in through Enqueue, and results, exceptions
 * or broken promises come back through the futures. Single-worker pools make order and blocking
 * predictable, while the stress test varies the number of workers. Destruction matters most here:
 * it waits for running tasks, drops queued ones and refuses new ones.
 */
#include <threadpool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// The counter passes 1 only if two tasks overlap. The vector needs no lock, because a single
// worker fills it and get() on each future makes the writes visible here.
TEST(ThreadPoolTest, SingleWorkerRunsTasksOneAfterAnotherInQueuingOrder) {
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::future<void>> done;
  {
    ThreadPool pool(1);
    for (int i = 0; i < 50; ++i)
      done.push_back(pool.Enqueue([&, i] {
        if (++running > 1)
          overlapped = true;
        order.push_back(i);
        --running;
      }));
    for (auto &future : done)
      future.get();
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
}

// hardware_concurrency() may return 0 when the number is unknown; 2 workers are expected then.
TEST(ThreadPoolTest, CountBelowOneMeansHardwareThreads) {
  unsigned hardware = std::thread::hardware_concurrency();
  size_t expected = hardware == 0 ? 2 : hardware;
  EXPECT_EQ(ThreadPool(0).WorkerCount(), expected);
  EXPECT_EQ(ThreadPool(-3).WorkerCount(), expected);
  EXPECT_EQ(ThreadPool(3).WorkerCount(), 3u);
}

TEST(ThreadPoolTest, BoundArgumentsAndResultsComeBackThroughFutures) {
  ThreadPool pool(2);
  auto joined = pool.Enqueue([](const std::string &a, int b) { return a + std::to_string(b); },
                             std::string("page"), 4);
  auto doubled = pool.Enqueue([](int value) { return value * 2; }, 21);
  EXPECT_EQ(joined.get(), "page4");
  EXPECT_EQ(doubled.get(), 42);
}

// With one worker, the second task must run on the thread that met the exception, so getting 7
// shows that the thread survived.
TEST(ThreadPoolTest, ExceptionReachesTheCallerAndTheWorkerGoesOn) {
  ThreadPool pool(1);
  auto failing = pool.Enqueue([]() -> int { throw std::runtime_error("upload failed"); });
  auto next = pool.Enqueue([] { return 7; });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(next.get(), 7);
}

TEST(ThreadPoolTest, DestroyingLetsTheRunningTaskFinishAndDropsTheQueuedOnes) {
  auto pool = std::make_unique<ThreadPool>(1);
  std::promise<void> started;
  std::atomic<bool> sawStop{false};
  // unique_ptr::reset() clears the pointer before deleting the pool, so the running task needs
  // this copy to reach the pool during its destructor.
  ThreadPool *raw = pool.get();
  auto running = pool->Enqueue([&] {
    started.set_value();
    // Keep running until the pool refuses new work: by then it is stopping.
    for (int i = 0; i < 100000000; ++i) {
      try {
        raw->Enqueue([] {});
      } catch (const std::runtime_error &error) {
        sawStop = std::string(error.what()) == "thread pool has stopped";
        return;
      }
      std::this_thread::yield();
    }
  });
  std::atomic<int> queuedRan{0};
  std::vector<std::future<void>> queued;
  for (int i = 0; i < 3; ++i)
    queued.push_back(pool->Enqueue([&] { ++queuedRan; }));
  // Without this wait the pool could stop before the worker took the first task, which would then
  // be dropped too.
  started.get_future().wait();
  pool.reset(); // returns once the running task has seen the stop
  EXPECT_TRUE(sawStop);
  EXPECT_NO_THROW(running.get());
  EXPECT_EQ(queuedRan.load(), 0);
  for (auto &future : queued) {
    try {
      future.get();
      ADD_FAILURE() << "a queued task ran";
    } catch (const std::future_error &error) {
      EXPECT_EQ(error.code(), std::future_errc::broken_promise);
    }
  }
}

// Many short-lived pools with work in flight: every pool stops and joins, and every
// future is either fulfilled or broken.
TEST(ThreadPoolStressTest, StartStopCyclesNeverHang) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::atomic<int> ran{0};
  int outcomes = 0;
  for (int cycle = 0; cycle < 300 && std::chrono::steady_clock::now() < deadline; ++cycle) {
    std::vector<std::future<void>> futures;
    {
      // Cycles through 1 to 4 workers. The futures are declared outside this block, so they
      // outlive the pool and can report dropped tasks.
      ThreadPool pool(1 + cycle % 4);
      for (int i = 0; i < 20; ++i)
        futures.push_back(pool.Enqueue([&] { ++ran; }));
    }
    for (auto &future : futures) {
      try {
        future.get();
      } catch (const std::future_error &) {
      }
      // Fulfilled and broken futures both count, so ran can at most equal this.
      ++outcomes;
    }
  }
  EXPECT_GT(outcomes, 0);
  EXPECT_LE(ran.load(), outcomes);
}

} // namespace
