// The process's shared pool of worker threads. It grows while work waits and no worker is
// idle (work items may block, for instance in SendMessage to the UI thread), and idle
// workers end after a while.
#pragma once

#include <win/thread.h>
#include <win/types.h>

#include <functional>

inline constexpr ULONG WT_EXECUTEDEFAULT = 0;

// TRUE when queued; FALSE (GetLastError says why) when the pool could not take the work.
BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, LPVOID context, ULONG flags);
BOOL QueueUserWorkItem(std::function<void()> work);
