// Window and thread timers. A due timer comes out of the owning thread's queue as WM_TIMER
// (after posted messages), earliest first, on the GetTickCount clock.
#pragma once

#include <win/timer_list.h>
#include <win/types.h>

inline constexpr UINT USER_TIMER_MINIMUM = 10;

// With a window: only the window's own thread may set or kill its timers; setting an id
// again restarts it. Without a window: a thread timer with a new id (returned), whose
// WM_TIMER carries the procedure in lParam for DispatchMessage to call.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
