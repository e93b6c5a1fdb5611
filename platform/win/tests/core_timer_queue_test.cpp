// Timer-queue timers: one timer thread for all, the due time then the period on the driven
// clock, and deletion that waits for a running tick.
#include <win/last_error.h>
#include <win/thread.h>
#include <win/tick_clock.h>
#include <win/timer_queue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// What one timer's ticks saw; a tick may be held until the test lets it go.
struct Ticks {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::set<DWORD> threads;
  bool hold = false;
  bool holding = false;
  std::atomic<bool> finished{false};
  HANDLE self = nullptr; // deleted by its own tick when set
  BOOL selfDeleted = FALSE;

  static void Callback(PVOID parameter, BOOLEAN) {
    auto &ticks = *static_cast<Ticks *>(parameter);
    std::unique_lock lock(ticks.mutex);
    ++ticks.count;
    ticks.threads.insert(GetCurrentThreadId());
    ticks.holding = true;
    ticks.changed.notify_all();
    ticks.changed.wait(lock, [&] { return !ticks.hold; });
    ticks.holding = false;
    if (ticks.self) {
      lock.unlock();
      ticks.selfDeleted = DeleteTimerQueueTimer(nullptr, ticks.self, nullptr);
      lock.lock();
    }
    ticks.finished = true;
    ticks.changed.notify_all();
  }

  // Waits (a bound for a broken build, not a timing check) until the count is reached.
  bool WaitFor(int wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return count >= wanted; });
  }
  int Count() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// A timer over the ticks, deleted (when still there) before the ticks go.
class ScopedTimer {
public:
  ScopedTimer(Ticks &ticks, DWORD due, DWORD period) {
    EXPECT_TRUE(CreateTimerQueueTimer(&m_handle, nullptr, &Ticks::Callback, &ticks, due, period,
                                      WT_EXECUTEINTIMERTHREAD));
  }
  ~ScopedTimer() { DeleteTimerQueueTimer(nullptr, m_handle, nullptr); }
  HANDLE handle() const { return m_handle; }

private:
  HANDLE m_handle = nullptr;
};

class TimerQueueTest : public ::testing::Test {
protected:
  // Returns once the timer thread has served everything asked of it before this call (timers
  // are armed, and due ones fire, in turn on that one thread).
  static void WaitForTheTimerThread() {
    Ticks witness;
    ScopedTimer timer(witness, 0, 0);
    ASSERT_TRUE(witness.WaitFor(1));
  }

  std::shared_ptr<ManualTickClock> m_clock = std::make_shared<ManualTickClock>();
  ScopedTickClock m_installed{m_clock};
};

TEST_F(TimerQueueTest, TicksAfterTheDueTimeThenEachPeriodOnOneThread) {
  Ticks fast, slow;
  ScopedTimer fastTimer(fast, 100, 500);
  ScopedTimer slowTimer(slow, 3000, 3000);
  // The timer thread arms timers in the order they were made: once a later one-shot timer due
  // at once has ticked, the two above are armed on the clock they were made at.
  WaitForTheTimerThread();
  m_clock->Advance(99);
  WaitForTheTimerThread();
  EXPECT_EQ(fast.Count(), 0) << "not before its due time";
  m_clock->Advance(1);
  ASSERT_TRUE(fast.WaitFor(1));
  for (int tick = 2; tick <= 7; ++tick) {
    m_clock->Advance(500);
    ASSERT_TRUE(fast.WaitFor(tick)) << tick;
  }
  ASSERT_TRUE(slow.WaitFor(1)); // due at 3000, the clock at 3100
  EXPECT_EQ(slow.Count(), 1);
  EXPECT_EQ(fast.Count(), 7);
  std::set<DWORD> threads = fast.threads;
  threads.insert(slow.threads.begin(), slow.threads.end());
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), GetCurrentThreadId());
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, fastTimer.handle(), nullptr));
}

TEST_F(TimerQueueTest, DeletionWaitsForTheRunningTickAndNoneFollows) {
  Ticks held, witness;
  held.hold = true;
  ScopedTimer scoped(held, 10, 10);
  const HANDLE timer = scoped.handle();
  m_clock->Advance(10);
  {
    std::unique_lock lock(held.mutex);
    ASSERT_TRUE(
        held.changed.wait_for(lock, std::chrono::seconds(20), [&] { return held.holding; }));
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(held.mutex);
    held.hold = false;
    held.changed.notify_all();
  });
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
  EXPECT_TRUE(held.finished) << "returned while the tick still ran";
  release.join();

  // Ticks run one after the other: once a later timer ticked, the deleted one had its chance.
  ScopedTimer later(witness, 50, 50);
  m_clock->Advance(50);
  ASSERT_TRUE(witness.WaitFor(1));
  EXPECT_EQ(held.Count(), 1);
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr)) << "already gone";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(TimerQueueTest, ATickMayDeleteItsOwnTimer) {
  Ticks ticks;
  ticks.hold = true; // until it knows its own handle
  ScopedTimer timer(ticks, 20, 20);
  {
    std::lock_guard lock(ticks.mutex);
    ticks.self = timer.handle();
    ticks.hold = false;
    ticks.changed.notify_all();
  }
  m_clock->Advance(20);
  ASSERT_TRUE(ticks.WaitFor(1));
  std::unique_lock lock(ticks.mutex);
  ASSERT_TRUE(ticks.changed.wait_for(lock, std::chrono::seconds(20),
                                     [&] { return ticks.finished.load(); }));
  EXPECT_TRUE(ticks.selfDeleted);
}

TEST_F(TimerQueueTest, RefusesOtherQueuesAndMissingCallbacks) {
  Ticks ticks;
  HANDLE timer = nullptr;
  int queue = 0;
  EXPECT_FALSE(
      CreateTimerQueueTimer(&timer, &queue, &Ticks::Callback, &ticks, 10, 10, WT_EXECUTEDEFAULT));
  EXPECT_FALSE(CreateTimerQueueTimer(&timer, nullptr, nullptr, &ticks, 10, 10, WT_EXECUTEDEFAULT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, reinterpret_cast<HANDLE>(0x7FFFFFFF), nullptr));
}

} // namespace
