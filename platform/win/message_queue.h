// Per-thread message queues with Win32's contracts: posting from any thread, sending on the
// same thread (a direct, nested call) and across threads (the sender blocks until the
// owner has handled the message, and serves messages sent to itself meanwhile), thread
// messages, WM_QUIT, and loops built from GetMessage/PeekMessage/DispatchMessage.
//
// On the thread of a running QCoreApplication the queue lives inside Qt's event loop:
// GetMessage keeps Qt events flowing while it waits, and when the thread is inside some
// other event loop (a Qt dialog, for instance) the queue's messages and timers are still
// dispatched from there.
#pragma once

#include <win/messages.h>
#include <win/types.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// A message to a window that no longer exists is refused (FALSE) or, when the window goes
// after the post, dropped unseen. A posted pointer belongs to the receiver.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// 0 when the window is gone, or goes (or its thread ends) before it handled the message.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// TRUE for a message, FALSE for WM_QUIT (its wParam is the exit code), -1 for a bad window.
// `first`/`last` 0 and 0 take every message.
BOOL GetMessage(MSG *message, HWND window, UINT first, UINT last);
BOOL PeekMessage(MSG *message, HWND window, UINT first, UINT last, UINT removeFlags);
BOOL WaitMessage();
// Nothing to translate here; kept so that message loops read as usual.
BOOL TranslateMessage(const MSG *message);
// Calls the window's procedure (on its own thread only) or a WM_TIMER's timer procedure.
LRESULT DispatchMessage(const MSG *message);

// Message filters of the calling thread, asked (newest first) before a loop dispatches a
// posted message; a filter answering true has handled it.
using MessageFilter = std::function<bool(MSG &)>;
int AddMessageFilter(MessageFilter filter);
BOOL RemoveMessageFilter(int filterId);
BOOL CallMessageFilters(MSG &message);

// The thread that owns the program's windows and answers hand-offs; 0 when none is set.
void SetUiThread(DWORD threadId);
DWORD GetUiThreadId();

// Runs `call` on the thread (directly when it is the calling thread) and returns when it
// has run; FALSE when the thread has no message queue or ended first. An exception thrown
// by `call` is rethrown here.
BOOL InvokeOnThread(DWORD threadId, std::function<void()> call);

// Blocking hand-off to the UI thread, returning the function's result; on the calling
// thread when there is no UI thread. Throws std::runtime_error when the UI thread ended
// before running it.
template <class Function> auto InvokeOnUiThread(Function &&function) {
  using Result = std::invoke_result_t<Function &>;
  if constexpr (std::is_void_v<Result>) {
    if (!InvokeOnThread(GetUiThreadId(), [&] { function(); }))
      throw std::runtime_error("the UI thread has ended");
  } else {
    std::optional<Result> result;
    if (!InvokeOnThread(GetUiThreadId(), [&] { result.emplace(function()); }))
      throw std::runtime_error("the UI thread has ended");
    return std::move(*result);
  }
}
