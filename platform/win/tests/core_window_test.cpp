/*
 * Checks window creation, destruction, ownership, visibility and enumeration by driving the window
 * calls directly and looking at return values, the last error and the messages that reach a window
 * procedure. Procedures are either lambdas writing into locals of the test or a RecordingWindow,
 * whose record Ids reduces to message numbers so that a whole sequence is compared at once. The
 * order of calls matters throughout, since each expected sequence starts with WM_CREATE from
 * creation itself.
 */
#include "core_test_support.h"

#include <win/last_error.h>
#include <win/timer.h>
#include <win/window.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

std::vector<UINT> Ids(const std::vector<Received> &received) {
  std::vector<UINT> ids;
  for (const auto &one : received)
    ids.push_back(one.message);
  return ids;
}

TEST(WindowTest, CreationCarriesClassTitleOwnerAndParameter) {
  RecordingWindow owner;
  void *parameter = &owner;
  const CREATESTRUCT *seen = nullptr;
  void *seenParameter = nullptr;
  HWND window = CreateWindowEx(
      0, "#32770", "ruvezo main", WS_VISIBLE, owner.Handle(),
      [&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        // WM_CREATE arrives before CreateWindowEx returns, so both variables are set by the time
        // they are checked. The structure is read only in here, because it need not outlive the
        // message.
        if (message == WM_CREATE) {
          seen = reinterpret_cast<const CREATESTRUCT *>(lParam);
          seenParameter = seen->lpCreateParams;
        }
        return 0;
      },
      parameter);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(seenParameter, parameter);
  char buffer[8];
  EXPECT_EQ(GetClassName(window, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "#32770");
  EXPECT_EQ(GetWindowText(window, buffer, sizeof buffer), 7); // cut to fit, terminated
  EXPECT_STREQ(buffer, "ruvezo ");
  // The length is that of the whole title, 6 + 1 + 4 characters, however small the buffer above
  // was.
  EXPECT_EQ(GetWindowTextLength(window), 11);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetWindow(window, GW_OWNER), owner.Handle());
  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  EXPECT_TRUE(DestroyWindow(window));
}

TEST(WindowTest, CreateAnswerMinusOneRefusesTheWindow) {
  HWND window =
      CreateWindowEx(0, "C", "", 0, nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_CREATE ? -1 : 0;
      });
  EXPECT_EQ(window, nullptr);
  // An owner handle that names no window fails the creation and sets the last error.
  EXPECT_EQ(CreateWindowEx(0, "C", "", 0, reinterpret_cast<HWND>(0x99), {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowTest, DestroyGoesToOwnedWindowsFirstThenDestroyAndNcDestroy) {
  std::vector<std::string> order;
  auto tracker = [&](const char *name) {
    // The name is captured by value because the returned procedure outlives this call; the shared
    // list is captured by reference and must outlive both windows.
    return [&order, name](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == WM_DESTROY)
        order.push_back(std::string(name) + ":destroy");
      if (message == WM_NCDESTROY)
        order.push_back(std::string(name) + ":final");
      return 0;
    };
  };
  HWND owner = CreateWindowEx(0, "O", "", 0, nullptr, tracker("owner"));
  HWND owned = CreateWindowEx(0, "D", "", 0, owner, tracker("owned"));
  // Set only so that the KillTimer at the end can find it gone.
  SetTimer(owner, 1, 100, nullptr);
  EXPECT_TRUE(DestroyWindow(owner));
  EXPECT_EQ(order, (std::vector<std::string>{"owned:destroy", "owned:final", "owner:destroy",
                                             "owner:final"}));
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(DestroyWindow(owner));
  EXPECT_FALSE(KillTimer(owner, 1)); // went with the window
}

TEST(WindowTest, OnlyTheOwningThreadMayDestroy) {
  RecordingWindow window;
  std::thread([&] {
    EXPECT_FALSE(DestroyWindow(window.Handle()));
    // The last error belongs to the calling thread, so it has to be read inside this one.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }).join();
  EXPECT_TRUE(IsWindow(window.Handle()));
}

TEST(WindowTest, CloseThroughDefaultProcedureDestroys) {
  RecordingWindow window;
  // Kept apart from the window object, as the handle is still asked about after its window is
  // gone.
  HWND handle = window.Handle();
  SendMessage(handle, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(Ids(window.All()), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
}

TEST(WindowTest, VisibilityEnablingAndTitleNotifyOnlyOnChange) {
  RecordingWindow window;
  // ShowWindow returns whether the window was visible before: hidden, then shown, then still
  // shown.
  EXPECT_FALSE(ShowWindow(window.Handle(), SW_SHOW));
  EXPECT_TRUE(ShowWindow(window.Handle(), SW_SHOWNA));
  EXPECT_TRUE(ShowWindow(window.Handle(), SW_HIDE));
  EXPECT_FALSE(EnableWindow(window.Handle(), FALSE)); // was enabled
  EXPECT_TRUE(EnableWindow(window.Handle(), FALSE));  // was disabled
  EXPECT_FALSE(IsWindowEnabled(window.Handle()));
  EXPECT_TRUE(SetWindowText(window.Handle(), "扫描"));
  char buffer[16];
  GetWindowText(window.Handle(), buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "扫描");
  // Three ShowWindow calls leave two WM_SHOWWINDOW and two EnableWindow calls one WM_ENABLE, since
  // the repeated ones changed nothing.
  EXPECT_EQ(Ids(window.All()),
            (std::vector<UINT>{WM_CREATE, WM_SHOWWINDOW, WM_SHOWWINDOW, WM_ENABLE, WM_SETTEXT}));
}

BOOL CollectWindow(HWND window, LPARAM context) {
  auto *windows = reinterpret_cast<std::vector<HWND> *>(context);
  windows->push_back(window);
  // Returning false at the second window ends the enumeration, although at least three exist.
  return windows->size() < 2;
}

TEST(WindowTest, EnumWindowsListsOldestFirstAndStopsOnFalse) {
  RecordingWindow first, second, third;
  std::vector<HWND> seen;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&seen));
  ASSERT_EQ(seen.size(), 2u);
  auto position = [&](HWND window) { return std::find(seen.begin(), seen.end(), window); };
  // Windows of other tests may still exist; ours come in creation order.
  if (position(first.Handle()) != seen.end() && position(second.Handle()) != seen.end()) {
    EXPECT_LT(position(first.Handle()), position(second.Handle()));
  }
}

TEST(WindowTest, WindowsOfAnEndedThreadGoWithIt) {
  HWND window = nullptr;
  // Joining makes sure the thread has ended, and its handle is stored, before the check.
  std::thread([&] { window = CreateWindowEx(0, "T", "", 0, nullptr, {}); }).join();
  EXPECT_FALSE(IsWindow(window));
}

} // namespace
