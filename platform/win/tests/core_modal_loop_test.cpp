/*
 * Exercises the modal and plain message loops on the test's UI thread, first alone and then under
 * a running Qt application. A modal loop here ends in one of two ways: a WM_CLOSE, whose wParam
 * becomes the return value, or a pending quit, which it passes on to the loop outside it. The Qt
 * tests mix QTimer events, posted messages, cross-thread sends and driven timers, so a loop of
 * either kind has to serve the other kind's events or the test would not end.
 */
#include "core_test_support.h"

#include <win/desktop.h>
#include <win/modal_loop.h>
#include <win/sync.h>
#include <win/tick_clock.h>
#include <win/timer.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <thread>

namespace {

class ModalLoopTest : public UiThreadTest {};

TEST_F(ModalLoopTest, ReturnsTheClosingWindowsResultWithItsOwnerDisabledMeanwhile) {
  RecordingWindow owner;
  BOOL ownerEnabledWhileModal = TRUE;
  RecordingWindow dialog(
      [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Sampled while the close is being handled, because the owner is enabled again once the
        // loop has returned. The initial TRUE makes the test fail if this branch is not reached.
        if (message == WM_CLOSE)
          ownerEnabledWhileModal = IsWindowEnabled(owner.Handle());
        // A handler replaces the recorder's default answer, so it has to pass the messages on
        // itself.
        return DefWindowProc(window, message, wParam, lParam);
      },
      owner.Handle());
  PostMessage(dialog.Handle(), WM_CLOSE, IDYES, 0);
  EXPECT_EQ(RunModalLoop(dialog.Handle()), IDYES);
  EXPECT_FALSE(IsWindow(dialog.Handle()));
  EXPECT_FALSE(ownerEnabledWhileModal);
  EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
}

TEST_F(ModalLoopTest, WorkerSendServedByTheModalLoopCanCloseIt) {
  RecordingWindow dialog;
  HWND handle = dialog.Handle();
  // The send blocks the worker until the window's thread answers. Joining before the modal loop
  // runs would leave both threads waiting for each other.
  std::thread worker([handle] { SendMessage(handle, WM_CLOSE, 2, 0); });
  EXPECT_EQ(RunModalLoop(handle), 2);
  worker.join();
}

TEST_F(ModalLoopTest, QuitEndsTheModalLoopAndReachesTheOuterLoop) {
  RecordingWindow dialog;
  // The quit is already pending when the modal loop starts. That loop returns 0, leaves its window
  // alone and must hand the quit on, or the outer loop would have nothing to end it with 3.
  PostQuitMessage(3);
  EXPECT_EQ(RunModalLoop(dialog.Handle()), 0);
  EXPECT_TRUE(IsWindow(dialog.Handle()));
  EXPECT_EQ(RunMessageLoop(), 3);
}

TEST_F(ModalLoopTest, NestedModalLoopsEachReturnTheirOwnResult) {
  INT_PTR inner = -5;
  RecordingWindow outer([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) {
      RecordingWindow nested({}, window);
      PostMessage(nested.Handle(), WM_CLOSE, 11, 0);
      inner = RunModalLoop(nested.Handle());
      // Posted after the inner loop has returned, so the inner loop cannot pick it up: 11 ends the
      // nested window and 22 the outer one.
      PostMessage(window, WM_CLOSE, 22, 0);
      return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
  });
  PostMessage(outer.Handle(), WM_USER, 0, 0);
  EXPECT_EQ(RunModalLoop(outer.Handle()), 22);
  EXPECT_EQ(inner, 11);
}

TEST_F(ModalLoopTest, RefusesMissingWindowsAndWindowsOfOtherThreads) {
  EXPECT_EQ(RunModalLoop(reinterpret_cast<HWND>(0x42)), -1);
  RecordingWindow dialog;
  // The window exists but belongs to the test thread, so the call must refuse at once instead of
  // waiting.
  std::thread([&] { EXPECT_EQ(RunModalLoop(dialog.Handle()), -1); }).join();
}

// The same loops on the thread of a running Qt application.
class QtEventLoopTest : public UiThreadTest {
protected:
  // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these members
  // are declared before it and outlive it.
  int m_argc = 1;
  char m_name[8] = "test";
  char *m_argv[2] = {m_name, nullptr};
  QCoreApplication m_application{m_argc, m_argv};
};

TEST_F(QtEventLoopTest, ModalLoopKeepsQtEventsFlowing) {
  RecordingWindow dialog;
  // The close is posted from a Qt event; a modal loop that starved Qt would wait here forever.
  QTimer::singleShot(0, [&] { PostMessage(dialog.Handle(), WM_CLOSE, 9, 0); });
  EXPECT_EQ(RunModalLoop(dialog.Handle()), 9);
}

TEST_F(QtEventLoopTest, MessagesPostedFromWorkersAreDispatchedInsideAQtLoop) {
  QEventLoop loop;
  int received = 0;
  RecordingWindow window([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_USER && ++received == 100)
      loop.quit();
    return 0;
  });
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      PostMessage(window.Handle(), WM_USER, 0, 0);
  });
  loop.exec();
  worker.join();
  EXPECT_EQ(received, 100);
}

TEST_F(QtEventLoopTest, WorkerSendAndHandOffAreServedInsideAQtLoop) {
  QEventLoop loop;
  RecordingWindow window(
      [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_USER ? 8 : 0; });
  LRESULT answer = 0;
  int handedBack = 0;
  std::thread worker([&] {
    answer = SendMessage(window.Handle(), WM_USER, 0, 0);
    handedBack = InvokeOnUiThread([&] {
      // Quitting in the handed-over function, not in the window's answer, keeps the loop running
      // until both of the worker's requests are served.
      loop.quit();
      return 4;
    });
  });
  loop.exec();
  worker.join();
  EXPECT_EQ(answer, 8);
  EXPECT_EQ(handedBack, 4);
}

TEST_F(QtEventLoopTest, TimersFireInsideAQtLoopOnTheDrivenClock) {
  auto clock = std::make_shared<ManualTickClock>();
  ScopedTickClock installed(clock);
  QEventLoop loop;
  std::vector<WPARAM> fired;
  RecordingWindow window([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == WM_TIMER) {
      fired.push_back(wParam);
      if (fired.size() == 2)
        loop.quit();
    }
    return 0;
  });
  SetTimer(window.Handle(), 2, 20, nullptr);
  SetTimer(window.Handle(), 1, 10, nullptr);
  // Advancing from inside the loop to 25 makes both timers due at once. They fire by due time, 10
  // before 20, and not in the order they were set.
  QTimer::singleShot(0, [clock] { clock->Advance(25); });
  loop.exec();
  EXPECT_EQ(fired, (std::vector<WPARAM>{1, 2}));
}

TEST_F(QtEventLoopTest, MessageLoopEndsOnQuitPostedFromAQtEvent) {
  QTimer::singleShot(0, [] { PostQuitMessage(5); });
  EXPECT_EQ(RunMessageLoop(), 5);
}

} // namespace
