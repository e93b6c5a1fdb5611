// Events, mutexes, semaphores and waits on them, with Win32's contracts.
//
// A thread that has a message queue keeps serving the messages other threads send it, and
// blocking hand-offs, while it waits here, so a worker's SendMessage to a waiting UI thread
// completes instead of deadlocking. Posted messages wait for the thread's message loop.
//
// Objects are unnamed: a non-null name fails with ERROR_NOT_SUPPORTED.
#pragma once

#include <win/types.h>

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateEvent(const void *securityAttributes, BOOL manualReset, BOOL initialState,
                   LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Recursive: the owning thread may wait on it again and must release it as often.
HANDLE CreateMutex(const void *securityAttributes, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphore(const void *securityAttributes, LONG initialCount, LONG maximumCount,
                       LPCSTR name);
// Fails with ERROR_TOO_MANY_POSTS, changing nothing, when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG *previousCount);

BOOL CloseHandle(HANDLE handle);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// WAIT_OBJECT_0 + i names the object that ended the wait (the lowest index when several
// are signalled); with waitAll every object is acquired at once.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds);

// Sleeps, still serving sent messages and hand-offs on a thread with a message queue.
void Sleep(DWORD milliseconds);
