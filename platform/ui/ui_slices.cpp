#include <ui/ui_slices.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace DuiLib {

namespace {
std::atomic<int> g_pendingSlices{0};
} // namespace

void PostSlice(std::function<void()> slice) {
  QCoreApplication *application = QCoreApplication::instance();
  if (!application)
    return;
  ++g_pendingSlices;
  // A queued call is a posted Qt event: it runs after what is already waiting, and the
  // platform's message loop takes its messages and timers between two such events.
  QMetaObject::invokeMethod(
      application,
      [slice = std::move(slice)] {
        --g_pendingSlices;
        slice();
      },
      Qt::QueuedConnection);
}

int PendingSlices() { return g_pendingSlices.load(); }

} // namespace DuiLib
