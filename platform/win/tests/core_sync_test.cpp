/*
 * Pins down how waits treat events, semaphores, mutexes and threads. A successful wait can change
 * its object: it clears an auto-reset event, counts a semaphore down or takes a mutex. The tests
 * therefore probe the state with zero-timeout waits, and such a probe consumes the signal just as
 * a blocking wait does. Threads joined on the spot supply a second owner or signaller in a fixed
 * order. The last test adds a window, to show which messages a waiting thread still serves.
 */
#include "core_test_support.h"

#include <win/last_error.h>
#include <win/sync.h>
#include <win/thread.h>

#include <atomic>
#include <thread>

namespace {

// Closes the handles given to Keep when the test's scope ends, also when an ASSERT leaves the test
// early. Handles closed by the test itself must not be kept here, or they would be closed twice.
class Handles {
public:
  ~Handles() {
    for (HANDLE handle : m_handles)
      CloseHandle(handle);
  }
  HANDLE Keep(HANDLE handle) {
    // A failed creation is reported but does not stop the test, as EXPECT is not fatal.
    EXPECT_NE(handle, nullptr);
    m_handles.push_back(handle);
    return handle;
  }

private:
  std::vector<HANDLE> m_handles;
};

TEST(SyncTest, ManualResetEventStaysSignalledAutoResetWakesOneWait) {
  Handles handles;
  // Both events start signalled, so the first wait succeeds on either kind; the second one tells
  // them apart.
  HANDLE manual = handles.Keep(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  HANDLE automatic = handles.Keep(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
}

TEST(SyncTest, SetEventWakesWaiterOnAnotherThread) {
  Handles handles;
  HANDLE event = handles.Keep(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  // The set may come before or after the wait begins. The event holds its signal until a wait
  // takes it, so both orders pass.
  std::thread setter([event] { SetEvent(event); });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(SyncTest, WaitForMultipleReportsWhichObjectWoke) {
  Handles handles;
  HANDLE first = handles.Keep(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  HANDLE second = handles.Keep(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  HANDLE both[] = {first, second};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  std::thread([second] { SetEvent(second); }).join();
  // The result is WAIT_OBJECT_0 plus the index in the array, here 1 for the second event. Waiting
  // for all still times out, because the first is not set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(first);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0); // lowest index wins
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
}

TEST(SyncTest, WaitAllTakesAutoResetEventsOnlyWhenAllAreSet) {
  Handles handles;
  HANDLE first = handles.Keep(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  HANDLE second = handles.Keep(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE both[] = {first, second};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0); // untouched by the failed wait
}

TEST(SyncTest, SemaphoreCountsDownAndRefusesReleasePastMaximum) {
  Handles handles;
  HANDLE semaphore = handles.Keep(CreateSemaphore(nullptr, 0, 4, nullptr));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  // The count is 3 and two more would make 5, above the maximum of 4, so the whole release is
  // refused and nothing is added in part. The next release reports 3 as the previous count, which
  // proves it, and then fills the semaphore to 4.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 3);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  // An initial count above the maximum yields no handle.
  EXPECT_EQ(CreateSemaphore(nullptr, 5, 4, nullptr), nullptr);
}

TEST(SyncTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  Handles handles;
  HANDLE mutex = handles.Keep(CreateMutex(nullptr, FALSE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // The owner may take the mutex again without blocking, but each successful wait needs its own
  // release. After these two, the first release still leaves it owned.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::thread([mutex] {
    // A zero timeout matters here: the owner is blocked in join, so an endless wait would not come
    // back.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  }).join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([mutex] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); }).join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
  }).join();
}

TEST(SyncTest, MutexLeftHeldByEndedThreadIsAbandonedToNextWaiter) {
  Handles handles;
  HANDLE mutex = handles.Keep(CreateMutex(nullptr, FALSE, nullptr));
  std::thread([mutex] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
  // An abandoned result still grants ownership, which is why the release succeeds. The mark is
  // reported once; the next wait returns plain WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(SyncTest, BadHandlesAndArgumentsFail) {
  HANDLE bogus = reinterpret_cast<HANDLE>(0x12345);
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(bogus));
  EXPECT_FALSE(CloseHandle(bogus));
  EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
  // Named events are refused with an error of their own, not created without the name.
  EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  Handles handles;
  HANDLE event = handles.Keep(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  HANDLE twice[] = {event, event};
  // The event is signalled, so the wait can fail for no other reason than the handle appearing
  // twice.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  HANDLE mutex = handles.Keep(CreateMutex(nullptr, FALSE, nullptr));
  EXPECT_FALSE(SetEvent(mutex)); // a handle of another kind
}

TEST(SyncTest, ClosingAHandleDuringAWaitKeepsTheObjectUntilTheWaitEnds) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event, 50); });
  CloseHandle(event);
  waiter.join();
  // The close and the start of the wait are not ordered. A wait that began first runs out its 50
  // ms, while one that begins later finds the handle gone. Nobody sets the event, so success would
  // be wrong in either case.
  EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED);
}

TEST(SyncTest, ThreadHandleSignalsWhenBodyReturns) {
  Handles handles;
  HANDLE release = handles.Keep(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  DWORD id = 0;
  // The body blocks on an event until the test sets it, so the checks for a running thread cannot
  // race with its end. Its result, 42, differs from STILL_ACTIVE, so the two states stay
  // distinguishable.
  HANDLE thread = handles.Keep(CreateThread(
      [release]() -> DWORD {
        WaitForSingleObject(release, INFINITE);
        return 42;
      },
      &id));
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 42u);
}

TEST(SyncTest, WaitOnThreadWithQueueServesSentMessagesButNotPosted) {
  RecordingWindow window(
      [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_USER ? 5 : 0; });
  Handles handles;
  HANDLE done = handles.Keep(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  std::atomic<LRESULT> answer{0};
  std::thread worker([&] {
    // Posted before the send, so this message is already queued when the send is served.
    PostMessage(window.Handle(), WM_USER + 1, 0, 0);
    answer = SendMessage(window.Handle(), WM_USER, 0, 0);
    SetEvent(done);
  });
  // If this wait did not serve sent messages, the worker would stay blocked in SendMessage and
  // would not reach SetEvent.
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  worker.join();
  EXPECT_EQ(answer.load(), 5);
  // The posted WM_USER + 1 is not recorded although it was queued first. The pump that follows
  // dispatches exactly that one message.
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{WM_USER}));
  EXPECT_EQ(PumpPending(), 1);
}

} // namespace
