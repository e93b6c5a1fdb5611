/*
 * Maps handle values to shared kernel objects and keeps, for each object, the thread signals to
 * wake. A found object is returned as a shared reference, so it stays alive even if its handle is
 * unregistered meanwhile. Register, find and unregister take KernelLock themselves, and since that
 * mutex is not recursive, a caller must not already hold it.
 */
#include <win/kernel_object.h>

#include <algorithm>
#include <unordered_map>

namespace win_detail {

namespace {

struct HandleTable {
  std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
  // Counts up by 4 (0x100, 0x104, 0x108) and does not go back, so a closed handle's value is not
  // given to the next object.
  UINT_PTR next = 0x100;
};

HandleTable &Handles() {
  static HandleTable *table = new HandleTable; // lives until the process ends
  return *table;
}

} // namespace

void KernelObject::AddWaiter(const std::shared_ptr<ThreadSignal> &signal) {
  m_waiters.push_back(signal);
}

void KernelObject::RemoveWaiter(const std::shared_ptr<ThreadSignal> &signal) {
  // Drops one entry only: a signal added twice needs two removals.
  auto found = std::find(m_waiters.begin(), m_waiters.end(), signal);
  if (found != m_waiters.end())
    m_waiters.erase(found);
}

void KernelObject::NotifyWaiters() const {
  for (const auto &waiter : m_waiters)
    waiter->Notify();
}

std::mutex &KernelLock() {
  static std::mutex *lock = new std::mutex;
  return *lock;
}

HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object) {
  std::lock_guard lock(KernelLock());
  auto &table = Handles();
  UINT_PTR value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle) {
  std::lock_guard lock(KernelLock());
  auto &objects = Handles().objects;
  auto found = objects.find(reinterpret_cast<UINT_PTR>(handle));
  return found == objects.end() ? nullptr : found->second;
}

bool UnregisterKernelObject(HANDLE handle) {
  // Declared before the guard because locals are destroyed in reverse order, so the object's
  // destructor may take KernelLock.
  std::shared_ptr<KernelObject> released;
  std::lock_guard lock(KernelLock());
  auto &objects = Handles().objects;
  auto found = objects.find(reinterpret_cast<UINT_PTR>(handle));
  if (found == objects.end())
    return false;
  released = std::move(found->second); // destroyed after the lock is released
  objects.erase(found);
  return true;
}

} // namespace win_detail
