/*
 * Exercises the message queue on the test's own thread and between threads: posting, sending,
 * peeking, hand-offs and filters. The thread that runs a test acts as the UI thread, while workers
 * post or send to its windows and are joined or waited for before results are checked. Several
 * tests would hang rather than fail if a waiting thread stopped serving sent messages.
 */
#include "core_test_support.h"

#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

class MessageQueueTest : public UiThreadTest {};

TEST_F(MessageQueueTest, PostedMessagesArriveInOrderAndQuitComesLast) {
  RecordingWindow window;
  // Posted first on purpose: the quit must still come after both window messages, carrying 7 in
  // wParam.
  PostQuitMessage(7);
  PostMessage(window.Handle(), WM_USER + 1, 0, 0);
  PostMessage(window.Handle(), WM_USER + 2, 0, 0);
  MSG message;
  ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
  DispatchMessage(&message);
  ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
  DispatchMessage(&message);
  EXPECT_EQ(GetMessage(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

// Covers both sides of destruction: a message queued before it vanishes, and a post after it fails
// with an error while a send returns 0.
TEST_F(MessageQueueTest, PostToDestroyedWindowIsDroppedHarmlessly) {
  HWND gone;
  {
    RecordingWindow window;
    gone = window.Handle();
    EXPECT_TRUE(PostMessage(gone, WM_USER, 0, 0)); // queued while it still exists
  }
  EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
  EXPECT_EQ(PumpPending(), 0); // the earlier post was dropped with the window
}

TEST_F(MessageQueueTest, WindowGoneAfterPostFromWorkerIsNotDispatched) {
  auto window = std::make_unique<RecordingWindow>();
  HWND handle = window->Handle();
  // Joined before the window goes, so the message is certainly queued by then.
  std::thread([handle] { PostMessage(handle, WM_USER + 5, 1, 2); }).join();
  window.reset();
  EXPECT_EQ(PumpPending(), 0);
}

TEST_F(MessageQueueTest, SendOnSameThreadIsADirectNestedCall) {
  RecordingWindow inner([](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    return message == WM_USER ? static_cast<LRESULT>(wParam * 2) : 0;
  });
  RecordingWindow outer([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    return message == WM_USER ? SendMessage(inner.Handle(), WM_USER, wParam + 1, 0) : 0;
  });
  // Outer passes on 20 + 1 = 21 and inner doubles it to 42.
  EXPECT_EQ(SendMessage(outer.Handle(), WM_USER, 20, 0), 42);
}

TEST_F(MessageQueueTest, SendFromWorkerBlocksUntilHandledOnOwnerThread) {
  const DWORD self = GetCurrentThreadId();
  std::atomic<DWORD> handledOn{0};
  RecordingWindow window([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_USER)
      return 0;
    handledOn = GetCurrentThreadId();
    return static_cast<LRESULT>(wParam) + *reinterpret_cast<int *>(lParam);
  });
  std::atomic<LRESULT> answer{0};
  std::thread worker([&] {
    int onSendersStack = 5;
    // Passing a stack address works because SendMessage returns only after the handler has run: 10
    // + 5 = 15.
    answer = SendMessage(window.Handle(), WM_USER, 10, reinterpret_cast<LPARAM>(&onSendersStack));
  });
  MSG message;
  // The loop ends when the answer arrives, which is why the handler's result must not be 0.
  while (answer == 0 && PeekMessage(&message, nullptr, 0, 0, PM_REMOVE) == FALSE)
    Sleep(1); // sent messages are served while this thread waits
  worker.join();
  EXPECT_EQ(answer.load(), 15);
  EXPECT_EQ(handledOn.load(), self);
}

TEST_F(MessageQueueTest, WorkerSendCompletesWhileUiThreadWaitsForThatWorker) {
  RecordingWindow window(
      [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_USER ? 99 : 0; });
  LRESULT answer = 0;
  DWORD workerId = 0;
  HANDLE worker = CreateThread(
      [&]() -> DWORD {
        answer = SendMessage(window.Handle(), WM_USER, 0, 0);
        return 3;
      },
      &workerId);
  ASSERT_NE(worker, nullptr);
  // Each thread waits for the other here: the worker for its answer, this one for the worker's
  // end. Serving the send inside the wait breaks the circle. The wait also orders the write to
  // answer before the read below.
  EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(worker, &exitCode));
  EXPECT_EQ(exitCode, 3u);
  EXPECT_EQ(answer, 99);
  CloseHandle(worker);
}

TEST_F(MessageQueueTest, MutualSendsBetweenTwoThreadsDoNotDeadlock) {
  RecordingWindow uiWindow([](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    return message == WM_USER ? static_cast<LRESULT>(wParam + 1) : 0;
  });
  std::atomic<HWND> workerWindow{nullptr};
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE quit = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  LRESULT workerAnswer = 0;
  HANDLE worker = CreateThread([&]() -> DWORD {
    // The worker's window asks the UI thread back while the UI thread's send is pending.
    RecordingWindow own([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
      return message == WM_USER ? SendMessage(uiWindow.Handle(), WM_USER, wParam * 10, 0) : 0;
    });
    // Published before ready is set, so the UI thread never sends to a null handle.
    workerWindow = own.Handle();
    SetEvent(ready);
    WaitForSingleObject(quit, INFINITE); // serves the UI thread's send
    return 0;
  });
  WaitForSingleObject(ready, INFINITE);
  // The worker's window multiplies 4 by 10 and sends 40 back; the UI window, reached while this
  // call is pending, answers 41.
  workerAnswer = SendMessage(workerWindow.load(), WM_USER, 4, 0);
  // Set after the send has returned, because the worker's window dies when its function ends.
  SetEvent(quit);
  WaitForSingleObject(worker, INFINITE);
  EXPECT_EQ(workerAnswer, 41);
  for (HANDLE handle : {ready, quit, worker})
    CloseHandle(handle);
}

TEST_F(MessageQueueTest, SendToWindowWhoseThreadEndsReturnsZero) {
  std::promise<HWND> created;
  std::promise<void> leave;
  std::thread owner([&] {
    // Made directly, and not destroyed here, so that the thread's end is what removes it.
    created.set_value(CreateWindowEx(0, "W", "", 0, nullptr, {}));
    leave.get_future().wait(); // never serves its queue
  });
  HWND window = created.get_future().get();
  std::thread sender([&] { EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0); });
  leave.set_value(); // whether the send is queued yet or not, it must come back with 0
  owner.join();
  sender.join();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(MessageQueueTest, ThreadMessagesReachTheThreadQueue) {
  EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  DWORD self = GetCurrentThreadId();
  std::thread([self] { EXPECT_TRUE(PostThreadMessage(self, WM_USER + 3, 8, 9)); }).join();
  MSG message;
  // The join above means the message is already queued, so a peek is enough.
  ASSERT_TRUE(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.message, WM_USER + 3);
  EXPECT_EQ(message.wParam, 8u);
  EXPECT_EQ(message.lParam, 9);
}

TEST_F(MessageQueueTest, PeekFiltersByWindowAndRange) {
  RecordingWindow first;
  RecordingWindow second;
  PostMessage(first.Handle(), WM_USER + 1, 0, 0);
  PostMessage(second.Handle(), WM_USER + 2, 0, 0);
  PostMessage(second.Handle(), WM_USER + 3, 0, 0);
  MSG message;
  // The filter passes over the two earlier messages and PM_NOREMOVE leaves this one queued.
  ASSERT_TRUE(PeekMessage(&message, second.Handle(), WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_USER + 3);
  // A range of 0 to 0 sets no limit, so the window's oldest message comes out.
  ASSERT_TRUE(PeekMessage(&message, second.Handle(), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER + 2);
  EXPECT_FALSE(PeekMessage(&message, nullptr, WM_USER + 10, WM_USER + 20, PM_REMOVE));
  // First's message and the one merely peeked at remain.
  EXPECT_EQ(PumpPending(), 2);
}

TEST_F(MessageQueueTest, HandOffRunsOnUiThreadAndReturnsResultOrException) {
  const DWORD ui = GetCurrentThreadId();
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> ranOn{0};
  int answer = 0;
  bool threw = false;
  std::thread worker([&] {
    answer = InvokeOnUiThread([&] {
      ranOn = GetCurrentThreadId();
      return 17;
    });
    try {
      // The exception is thrown on the UI thread and must surface in the worker that asked.
      InvokeOnUiThread([]() -> int { throw std::logic_error("refused"); });
    } catch (const std::logic_error &) {
      threw = true;
    }
    SetEvent(done);
  });
  // The event is set after both hand-offs, so one wait serves the pair.
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0); // serves the hand-offs
  worker.join();
  EXPECT_EQ(answer, 17);
  EXPECT_EQ(ranOn.load(), ui);
  EXPECT_TRUE(threw);
  CloseHandle(done);
}

TEST_F(MessageQueueTest, HandOffToEndedUiThreadThrows) {
  DWORD ended = 0;
  std::thread([&] {
    ended = GetCurrentThreadId();
    PostQuitMessage(0); // gives the thread a queue, which goes when it ends
  }).join();
  // Names a thread that has been joined, so the hand-off has no queue to go to and must throw
  // instead of waiting.
  SetUiThread(ended);
  EXPECT_THROW(InvokeOnUiThread([] { return 1; }), std::runtime_error);
}

TEST_F(MessageQueueTest, FiltersSeeMessagesBeforeDispatchNewestFirst) {
  RecordingWindow window;
  std::vector<int> order;
  int older = AddMessageFilter([&](MSG &) {
    order.push_back(1);
    return false;
  });
  int newer = AddMessageFilter([&](MSG &message) {
    order.push_back(2);
    return message.wParam == 1; // swallows this one
  });
  PostMessage(window.Handle(), WM_USER, 1, 0);
  PostMessage(window.Handle(), WM_USER, 2, 0);
  MSG message;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    if (!CallMessageFilters(message))
      DispatchMessage(&message);
  }
  // The first message stops at the newer filter (2); the second passes it and reaches the older
  // one (2, 1).
  EXPECT_EQ(order, (std::vector<int>{2, 2, 1}));
  ASSERT_EQ(window.UserMessages().size(), 1u);
  EXPECT_TRUE(RemoveMessageFilter(older));
  EXPECT_TRUE(RemoveMessageFilter(newer));
  EXPECT_FALSE(RemoveMessageFilter(newer));
}

TEST_F(MessageQueueTest, DispatchRefusesWindowsOfOtherThreads) {
  RecordingWindow window;
  MSG message{};
  message.hwnd = window.Handle();
  message.message = WM_USER;
  // The window belongs to the test's thread, so the dispatch must return 0 without calling its
  // handler.
  std::thread([&] { EXPECT_EQ(DispatchMessage(&message), 0); }).join();
  EXPECT_TRUE(window.UserMessages().empty());
}

} // namespace
