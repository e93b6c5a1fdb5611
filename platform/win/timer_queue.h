// Timer-queue timers: periodic callbacks on the process's one timer thread, one after the
// other, on the GetTickCount clock (so a test's manual clock drives them). Only the default
// queue (null) exists; every timer runs in the timer thread, as WT_EXECUTEINTIMERTHREAD asks.
#pragma once

#include <win/thread_pool_system.h>
#include <win/types.h>

using BOOLEAN = BYTE;
using PVOID = void *;
using WAITORTIMERCALLBACK = void (*)(PVOID parameter, BOOLEAN timerOrWaitFired);

inline constexpr ULONG WT_EXECUTEINTIMERTHREAD = 0x00000020;

// Starts a timer whose first tick comes after `dueTime` milliseconds and then every `period`
// (0: once). FALSE (ERROR_INVALID_PARAMETER) for another queue or no callback.
BOOL CreateTimerQueueTimer(HANDLE *timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                           PVOID parameter, DWORD dueTime, DWORD period, ULONG flags);
// Stops the timer: no tick starts after this returns, and a tick that is running is waited
// for (serving sent messages meanwhile), unless the caller is that tick itself. The
// completion event is not used. FALSE (ERROR_INVALID_PARAMETER) for a timer that is not there.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent);
