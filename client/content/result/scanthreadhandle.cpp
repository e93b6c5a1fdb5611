/*
 * Wait blocks until the thread ends, then closes and nulls the handle, so that a further Wait
 * returns at once.
 */
#include <content/result/scanthreadhandle.h>

#include <win/sync.h>
#include <win/thread.h>

ScanThreadHandle::~ScanThreadHandle() { Wait(); }

bool ScanThreadHandle::Start(std::function<DWORD()> body) {
  Wait();
  m_handle = CreateThread(std::move(body));
  return m_handle != nullptr;
}

void ScanThreadHandle::Wait() {
  if (!m_handle)
    return;
  WaitForSingleObject(m_handle, INFINITE);
  CloseHandle(m_handle);
  m_handle = nullptr;
}
