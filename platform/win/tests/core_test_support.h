// Shared helpers of the platform core tests: a fixture that makes the test thread the UI
// thread with an empty queue, and a window whose procedure records what it receives.
#pragma once

#include <win/message_queue.h>
#include <win/thread.h>
#include <win/window.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

class UiThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    DrainQueue();
    SetUiThread(GetCurrentThreadId());
  }
  void TearDown() override {
    SetUiThread(0);
    DrainQueue();
  }
  static void DrainQueue() {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A window that records every message and answers through an optional handler.
class RecordingWindow {
public:
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

  explicit RecordingWindow(Handler handler = {}, HWND owner = nullptr,
                           const char *className = "TestWindow")
      : m_handler(std::move(handler)) {
    m_window = CreateWindowEx(0, className, "test", 0, owner,
                              [this](HWND window, UINT message, WPARAM w, LPARAM l) {
                                {
                                  std::lock_guard lock(m_mutex);
                                  m_received.push_back({window, message, w, l});
                                }
                                if (m_handler)
                                  return m_handler(window, message, w, l);
                                return DefWindowProc(window, message, w, l);
                              });
  }
  ~RecordingWindow() {
    if (IsWindow(m_window))
      DestroyWindow(m_window);
  }

  HWND Handle() const { return m_window; }
  // The ids received at or above WM_USER, in order.
  std::vector<UINT> UserMessages() const {
    std::lock_guard lock(m_mutex);
    std::vector<UINT> ids;
    for (const auto &received : m_received)
      if (received.message >= WM_USER)
        ids.push_back(received.message);
    return ids;
  }
  std::vector<Received> All() const {
    std::lock_guard lock(m_mutex);
    return m_received;
  }

private:
  Handler m_handler;
  mutable std::mutex m_mutex;
  std::vector<Received> m_received;
  HWND m_window = nullptr;
};

// Dispatches what is queued now, without waiting.
inline int PumpPending() {
  int dispatched = 0;
  MSG message;
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    DispatchMessage(&message);
    ++dispatched;
  }
  return dispatched;
}
