/*
 * Tests window and thread timers on a ManualTickClock, so time moves when a test advances it and
 * not by itself. Timers that have become due are delivered as WM_TIMER when the queue is read, so
 * the usual path is to set, advance, pump, and then compare what the window recorded. The last
 * tests go below the queue: one checks how tick counts wrap, the other calls TimerList directly
 * with times passed as arguments.
 */
#include "core_test_support.h"

#include <win/last_error.h>
#include <win/tick_clock.h>
#include <win/timer.h>
#include <win/timer_list.h>

#include <memory>
#include <thread>

namespace {

class TimerTest : public UiThreadTest {
protected:
  std::shared_ptr<ManualTickClock> m_clock = std::make_shared<ManualTickClock>();
  // Declared after the clock it installs, so it is built later and removed first. The driven clock
  // is in place for the whole life of the fixture.
  ScopedTickClock m_installed{m_clock};

  // The timer ids the window receives while the queue is drained now.
  std::vector<WPARAM> FiredTimers(RecordingWindow &window) {
    // The window's record keeps growing over a test, so its length before the pump separates new
    // messages from those of earlier calls. The pump dispatches everything queued, not just
    // timers.
    size_t before = window.All().size();
    PumpPending();
    std::vector<WPARAM> ids;
    auto all = window.All();
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].message == WM_TIMER)
        ids.push_back(all[i].wParam);
    return ids;
  }
};

TEST_F(TimerTest, DueTimersFireEarliestFirstOnTheDrivenClock) {
  RecordingWindow window;
  SetTimer(window.Handle(), 30, 30, nullptr);
  SetTimer(window.Handle(), 10, 10, nullptr);
  SetTimer(window.Handle(), 20, 20, nullptr);
  EXPECT_TRUE(FiredTimers(window).empty());
  m_clock->Advance(15);
  // The next interval counts from the moment of firing, 15, and not from the due time, 10. That
  // puts timer 10 at 25, between the other two.
  EXPECT_EQ(FiredTimers(window), (std::vector<WPARAM>{10}));
  m_clock->Advance(15); // now 30: timer 10 is due again at 25, 20 at 20, 30 at 30
  EXPECT_EQ(FiredTimers(window), (std::vector<WPARAM>{20, 10, 30}));
}

TEST_F(TimerTest, ATimerThatFellBehindFiresOnceAndPostedMessagesComeFirst) {
  RecordingWindow window;
  SetTimer(window.Handle(), 1, 100, nullptr);
  PostMessage(window.Handle(), WM_USER, 0, 0);
  // Ten intervals pass in one step, yet a single WM_TIMER follows, and it comes after the posted
  // message. The record is read from its end because earlier messages may stand before these two.
  m_clock->Advance(1000);
  PumpPending();
  auto all = window.All();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 2].message, WM_USER);
  EXPECT_EQ(all.back().message, WM_TIMER);
  EXPECT_TRUE(FiredTimers(window).empty());
}

TEST_F(TimerTest, KillAndResetStopAndRestartATimer) {
  RecordingWindow window;
  SetTimer(window.Handle(), 1004, 100, nullptr);
  m_clock->Advance(60);
  SetTimer(window.Handle(), 1004, 100, nullptr); // restarts the interval
  m_clock->Advance(60);
  // The clock is at 120. The first setting would have been due at 100, but the restart at 60 moved
  // that to 160, which the next advance reaches.
  EXPECT_TRUE(FiredTimers(window).empty());
  m_clock->Advance(40);
  EXPECT_EQ(FiredTimers(window), (std::vector<WPARAM>{1004}));
  EXPECT_TRUE(KillTimer(window.Handle(), 1004));
  EXPECT_FALSE(KillTimer(window.Handle(), 1004));
  m_clock->Advance(500);
  EXPECT_TRUE(FiredTimers(window).empty());
}

TEST_F(TimerTest, OnlyTheWindowThreadSetsItsTimers) {
  RecordingWindow window;
  std::thread([&] {
    EXPECT_EQ(SetTimer(window.Handle(), 1, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }).join();
}

// A timer procedure is a plain function pointer and cannot capture, so it counts in a global that
// the test resets first.
int g_procCalls = 0;
void CountingTimerProc(HWND, UINT message, UINT_PTR, DWORD) {
  if (message == WM_TIMER)
    ++g_procCalls;
}

TEST_F(TimerTest, ThreadTimerCallsItsProcedureThroughDispatch) {
  g_procCalls = 0;
  // Without a window the timer gets a new id, and that returned id is what KillTimer needs later.
  UINT_PTR id = SetTimer(nullptr, 0, 50, CountingTimerProc);
  ASSERT_NE(id, 0u);
  m_clock->Advance(50);
  PumpPending();
  EXPECT_EQ(g_procCalls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(TimerTest, GetMessageWakesWhenTheDrivenClockMakesATimerDue) {
  RecordingWindow window;
  SetTimer(window.Handle(), 7, 200, nullptr);
  // The clock may advance before or after GetMessage starts to block, and the call must return the
  // timer in both cases.
  std::thread driver([clock = m_clock] { clock->Advance(200); });
  MSG message;
  ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
  driver.join();
  EXPECT_EQ(message.message, WM_TIMER);
  EXPECT_EQ(message.wParam, 7u);
}

TEST(TickClockTest, RealClockMovesForwardAndTickCountWraps) {
  ULONGLONG before = GetTickCount64();
  EXPECT_GE(GetTickCount64(), before);
  // Starts 5 below the largest DWORD. Ten ticks later the 64-bit count is 2^32 + 4, whose low 32
  // bits are 4.
  auto clock = std::make_shared<ManualTickClock>(0xFFFFFFFFull - 5);
  ScopedTickClock installed(clock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu - 5);
  clock->Advance(10);
  EXPECT_EQ(GetTickCount(), 4u); // DWORD ticks wrap; unsigned differences still work
  EXPECT_EQ(GetTickCount64(), 0xFFFFFFFFull + 5);
}

TEST(TimerListTest, ThreadTimersGetFreshIdsAndWindowTimersKeepTheirs) {
  win_detail::TimerList timers;
  HWND window = reinterpret_cast<HWND>(0x10);
  EXPECT_EQ(timers.Set(window, 5, 10, nullptr, 0), 5u);
  UINT_PTR first = timers.Set(nullptr, 0, 10, nullptr, 0);
  UINT_PTR second = timers.Set(nullptr, 0, 10, nullptr, 0);
  EXPECT_NE(first, second);
  // Setting an existing thread timer again keeps its id and moves its due time from 10 to 20. The
  // window timer and the second thread timer remain due at 10.
  EXPECT_EQ(timers.Set(nullptr, first, 20, nullptr, 0), first); // replaces it
  EXPECT_EQ(timers.NextDue(), 10u);
  auto due = timers.TakeDue(10, nullptr, true);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->window, window); // set first among the equally due
  timers.KillAllFor(window);
  EXPECT_EQ(timers.TakeDue(10, nullptr, true)->id, second);
  EXPECT_FALSE(timers.TakeDue(10, nullptr, true)); // the other is due at 20
}

} // namespace
