// Windows: registered handles with a window procedure, owned by the thread that created
// them. The window toolkit puts its widgets behind these handles; everything a window does
// reaches it through its procedure.
#pragma once

#include <win/messages.h>
#include <win/types.h>

#include <functional>

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
// A window drawn inside its owner: a modal run leaves the owner enabled.
inline constexpr DWORD WS_CHILD = 0x40000000;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

inline constexpr UINT GW_OWNER = 4;

// What WM_CREATE carries in lParam.
struct CREATESTRUCT {
  LPVOID lpCreateParams = nullptr;
  HWND hwndOwner = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
};

// Creates a window on the calling thread and sends it WM_CREATE; a WM_CREATE answer of -1
// destroys it again and gives nullptr. WS_VISIBLE shows it, WS_DISABLED disables it.
// An empty procedure means DefWindowProc.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, HWND owner,
                    WindowProc proc, LPVOID createParam = nullptr);
// Only the owning thread may destroy a window. Windows it owns on the same thread go
// first; then it receives WM_DESTROY and WM_NCDESTROY, its timers stop and its posted
// messages are dropped.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE sends it WM_CLOSE; everything else
// answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Returns whether the window was visible before; sends WM_SHOWWINDOW when that changes.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
// Returns whether the window was disabled before; sends WM_ENABLE when that changes.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// Copy into the buffer (cut to fit, always terminated); the length copied, 0 on failure.
int GetClassName(HWND window, LPSTR buffer, int bufferSize);
int GetWindowText(HWND window, LPSTR buffer, int bufferSize);
int GetWindowTextLength(HWND window);
// Stores the title, then tells the window with WM_SETTEXT (lParam = the text).
BOOL SetWindowText(HWND window, LPCSTR text);

HWND GetWindow(HWND window, UINT command);
DWORD GetWindowThreadProcessId(HWND window, DWORD *processId);
// Every window of this process, oldest first, until the callback answers FALSE.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
