// Threads with waitable handles and process-unique ids.
#pragma once

#include <win/types.h>

#include <functional>

inline constexpr DWORD STILL_ACTIVE = 259;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

// Ids are unique for the life of the process (never reused) and never 0.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Starts a thread; its handle becomes signalled when the body has returned and the
// thread's message queue (if any) is gone. Close the handle with CloseHandle.
HANDLE CreateThread(std::function<DWORD()> body, DWORD *threadId = nullptr);
HANDLE CreateThread(const void *securityAttributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD *threadId);

// STILL_ACTIVE while the thread runs, then the body's return value.
BOOL GetExitCodeThread(HANDLE thread, DWORD *exitCode);
