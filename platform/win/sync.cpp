/*
 * Implements the handle-based events, mutexes, semaphores and waits. Each kind of object says
 * whether it is signalled for a thread and what taking it changes; WaitForObjects does the check
 * and the taking under KernelLock, so two waiters cannot take the same turn. A change that may
 * free a waiter calls NotifyWaiters, after which the waiter checks again. The public functions
 * turn handles into shared objects, take the lock and set the last error on failure.
 */
#include <win/kernel_object.h>
#include <win/last_error.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/thread_queue.h>

#include <algorithm>
#include <set>
#include <utility>

using namespace win_detail;

namespace {

class EventObject : public KernelObject {
public:
  EventObject(bool manualReset, bool signaled) : m_manualReset(manualReset), m_signaled(signaled) {}
  bool IsSignaled(DWORD) const override { return m_signaled; }
  // An auto-reset event is cleared by the wait it lets through; a manual-reset one stays set until
  // ResetEvent.
  void Acquire(DWORD) override {
    if (!m_manualReset)
      m_signaled = false;
  }
  void Set(bool signaled) {
    m_signaled = signaled;
    if (signaled)
      NotifyWaiters();
  }

private:
  const bool m_manualReset;
  bool m_signaled;
};

class MutexObject;

// Releases, as abandoned, the mutexes a thread still holds when it ends.
class OwnedMutexes {
public:
  ~OwnedMutexes();
  std::vector<std::weak_ptr<MutexObject>> mutexes;
};

// One list per thread, destroyed as the thread ends. The weak pointers do not keep a closed mutex
// alive.
thread_local OwnedMutexes t_ownedMutexes;

// m_owner is 0 while the mutex is free; m_count is how many times the owner has taken it. The
// owner sees it as signalled, so its nested waits succeed at once.
class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
public:
  bool IsSignaled(DWORD threadId) const override { return m_owner == 0 || m_owner == threadId; }
  void Acquire(DWORD threadId) override {
    if (m_owner == 0)
      t_ownedMutexes.mutexes.push_back(weak_from_this());
    m_owner = threadId;
    ++m_count;
  }
  bool TakeAbandoned() override { return std::exchange(m_abandoned, false); }
  bool Release(DWORD threadId) {
    if (m_owner != threadId)
      return false;
    // After two waits the first release leaves the count at 1 and the mutex owned; the second
    // frees it.
    if (--m_count == 0) {
      m_owner = 0;
      // Neither orders before the other: both share one control block, so it is this mutex. The
      // caller is the owner, so the thread-local list is the right one.
      std::erase_if(t_ownedMutexes.mutexes, [this](const std::weak_ptr<MutexObject> &owned) {
        return !owned.owner_before(weak_from_this()) && !weak_from_this().owner_before(owned);
      });
      NotifyWaiters();
    }
    return true;
  }
  // Leaves the thread's list alone, because ~OwnedMutexes is walking it when it calls this.
  void Abandon(DWORD threadId) {
    if (m_owner != threadId)
      return;
    m_owner = 0;
    m_count = 0;
    m_abandoned = true;
    NotifyWaiters();
  }

private:
  DWORD m_owner = 0;
  int m_count = 0;
  bool m_abandoned = false;
};

OwnedMutexes::~OwnedMutexes() {
  DWORD self = GetCurrentThreadId();
  std::lock_guard lock(KernelLock());
  for (auto &weak : mutexes)
    if (auto mutex = weak.lock())
      mutex->Abandon(self);
}

class SemaphoreObject : public KernelObject {
public:
  SemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
  bool IsSignaled(DWORD) const override { return m_count > 0; }
  void Acquire(DWORD) override { --m_count; }
  bool Release(LONG count, LONG *previous) {
    // Compared with the room left, so no sum can overflow: at 3 of 5, a release of 3 is refused
    // since 3 > 2.
    if (count <= 0 || count > m_maximum - m_count)
      return false;
    if (previous)
      *previous = m_count;
    m_count += count;
    NotifyWaiters();
    return true;
  }

private:
  LONG m_count;
  const LONG m_maximum;
};

HANDLE Register(std::shared_ptr<KernelObject> object, LPCSTR name) {
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return RegisterKernelObject(std::move(object));
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Under KernelLock: the index of the object that ends the wait, or -1.
int ReadyIndex(const std::vector<std::shared_ptr<KernelObject>> &objects, bool waitAll,
               DWORD self) {
  if (waitAll) {
    for (const auto &object : objects)
      if (!object->IsSignaled(self))
        return -1;
    // No single object ends such a wait, so index 0 gives a plain WAIT_OBJECT_0.
    return 0;
  }
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i]->IsSignaled(self))
      return static_cast<int>(i);
  return -1;
}

} // namespace

namespace win_detail {

DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>> &objects, bool waitAll,
                     DWORD milliseconds) {
  const DWORD self = GetCurrentThreadId();
  const auto &signal = CurrentThreadSignal();
  const auto deadline = DeadlineAfter(milliseconds);
  auto queue = ThreadQueue::CurrentIfAny();
  {
    // Registered before the first check, so a later change reaches this thread's signal.
    std::lock_guard lock(KernelLock());
    for (const auto &object : objects)
      object->AddWaiter(signal);
  }
  auto unregister = [&] {
    for (const auto &object : objects)
      object->RemoveWaiter(signal);
  };
  for (bool timedOut = false;;) {
    // Read before the checks: a change made after them moves the generation on, and WaitChanged
    // does not sleep through it.
    auto seen = signal->Generation();
    // Outside KernelLock, since a handler may call SetEvent or the like, which takes that lock.
    if (queue)
      queue->ServeSent();
    {
      std::lock_guard lock(KernelLock());
      int ready = objects.empty() ? -1 : ReadyIndex(objects, waitAll, self);
      if (ready >= 0) {
        bool abandoned = false;
        if (waitAll) {
          for (const auto &object : objects) {
            object->Acquire(self);
            // TakeAbandoned stands first so that || cannot skip it and leave a flag set for a
            // later wait.
            abandoned = object->TakeAbandoned() || abandoned;
          }
        } else {
          objects[ready]->Acquire(self);
          abandoned = objects[ready]->TakeAbandoned();
        }
        unregister();
        // An abandoned mutex at index 1 gives 0x80 + 1 = 0x81.
        return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(ready);
      }
      // After a timeout the objects get one last check above; with 0 milliseconds there is one
      // pass and no blocking.
      if (timedOut || milliseconds == 0) {
        unregister();
        return WAIT_TIMEOUT;
      }
    }
    timedOut = !signal->WaitChanged(seen, deadline);
  }
}

} // namespace win_detail

HANDLE CreateEvent(const void *, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return Register(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE), name);
}

static BOOL SetEventState(HANDLE handle, bool signaled) {
  auto event = FindKernelObjectAs<EventObject>(handle);
  if (!event)
    return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(KernelLock());
  event->Set(signaled);
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }

BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateMutex(const void *, BOOL initialOwner, LPCSTR name) {
  auto mutex = std::make_shared<MutexObject>();
  if (initialOwner)
    mutex->Acquire(GetCurrentThreadId()); // not shared yet, no lock needed
  return Register(std::move(mutex), name);
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = FindKernelObjectAs<MutexObject>(handle);
  if (!mutex)
    return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(KernelLock());
  return mutex->Release(GetCurrentThreadId()) ? TRUE : Fail(ERROR_NOT_OWNER);
}

HANDLE CreateSemaphore(const void *, LONG initialCount, LONG maximumCount, LPCSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(std::make_shared<SemaphoreObject>(initialCount, maximumCount), name);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG *previousCount) {
  auto semaphore = FindKernelObjectAs<SemaphoreObject>(handle);
  if (!semaphore)
    return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard lock(KernelLock());
  return semaphore->Release(releaseCount, previousCount) ? TRUE : Fail(ERROR_TOO_MANY_POSTS);
}

BOOL CloseHandle(HANDLE handle) {
  return UnregisterKernelObject(handle) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Shared ownership keeps the objects alive if a handle is closed during the wait.
  std::vector<std::shared_ptr<KernelObject>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto object = FindKernelObject(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  if (waitAll && std::set(objects.begin(), objects.end()).size() != objects.size()) {
    SetLastError(ERROR_INVALID_PARAMETER); // one object twice cannot be acquired at once
    return WAIT_FAILED;
  }
  return WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

// With no objects nothing is ever ready, so the deadline alone ends it.
void Sleep(DWORD milliseconds) { WaitForObjects({}, false, milliseconds); }
