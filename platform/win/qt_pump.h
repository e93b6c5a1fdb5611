// Internal: ties a thread queue to Qt's event loop on the application's thread. Work that
// arrives for the queue posts a wake-up event; the event either ends GetMessage's wait or,
// inside any other event loop, serves and dispatches the queue's messages and timers.
#pragma once

#include <win/types.h>

#include <QPointer>

#include <memory>
#include <optional>

namespace win_detail {

class ThreadQueue;
class QtPumpObject;

class QtPump {
public:
  // A QCoreApplication exists and the calling thread is its thread.
  static bool AvailableOnCurrentThread();

  explicit QtPump(ThreadQueue &queue);
  ~QtPump();

  // Still bound to the running application (it may have been replaced in tests).
  bool Current() const;
  // Any thread; called under the queue's lock.
  void PostWake();
  // Owner thread: arms a wake-up after so many milliseconds (none: disarm).
  void ArmTimer(std::optional<ULONGLONG> milliseconds);
  // Owner thread: processes Qt events until at least one was handled.
  void WaitForEvents();

private:
  std::unique_ptr<QtPumpObject> m_object;
  // Cleared when that application is destroyed, even if a new one takes its address.
  QPointer<QObject> m_application;
};

} // namespace win_detail
