// Internal: waitable kernel objects and the handle table that names them. One lock guards
// every object's state, which keeps waits on several objects (all of them at once) simple.
#pragma once

#include <win/thread_signal.h>
#include <win/types.h>

#include <memory>
#include <mutex>
#include <vector>

namespace win_detail {

class KernelObject {
public:
  virtual ~KernelObject() = default;
  // Both are called with KernelLock() held.
  virtual bool IsSignaled(DWORD threadId) const = 0;
  virtual void Acquire(DWORD threadId) = 0;
  // True once, for the wait that takes over a mutex whose owner ended without releasing it.
  virtual bool TakeAbandoned() { return false; }

  void AddWaiter(const std::shared_ptr<ThreadSignal> &signal);
  void RemoveWaiter(const std::shared_ptr<ThreadSignal> &signal);
  // Wakes every thread waiting on this object; called with KernelLock() held.
  void NotifyWaiters() const;

private:
  std::vector<std::shared_ptr<ThreadSignal>> m_waiters;
};

std::mutex &KernelLock();

HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle);
bool UnregisterKernelObject(HANDLE handle);

template <class T> std::shared_ptr<T> FindKernelObjectAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindKernelObject(handle));
}

// Waits on the objects, serving the calling thread's sent messages meanwhile (see sync.h).
// An empty list simply sleeps.
DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>> &objects, bool waitAll,
                     DWORD milliseconds);

} // namespace win_detail
