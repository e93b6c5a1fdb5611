// Internal: the table of live windows. Its lock is a leaf: nothing else is locked or
// called while it is held.
#pragma once

#include <win/window.h>

#include <memory>
#include <string>

namespace win_detail {

struct WindowRecord : std::enable_shared_from_this<WindowRecord> {
  HWND handle = nullptr;
  std::string className;
  std::string title;
  HWND owner = nullptr;
  DWORD threadId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  std::shared_ptr<const WindowProc> proc;
  WPARAM closeResult = 0; // wParam of the last WM_CLOSE it received
};

bool IsWindowAlive(HWND window);
// A copy of the record's current state, or nothing once the window is gone.
std::shared_ptr<const WindowRecord> SnapshotWindow(HWND window);
// The live record itself, which stays readable after the window is gone.
std::shared_ptr<const WindowRecord> KeepWindowRecord(HWND window);
// Calls the window's procedure on the calling thread; 0 when the window is gone.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Forgets, without messages, the windows of a thread that has ended.
void ForgetWindowsOfThread(DWORD threadId);

} // namespace win_detail
