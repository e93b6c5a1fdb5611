// The C interface: one session of the source manager for the process, one call at a time.
#include "scan_session.h"

#include <win/message_queue.h>
#include <win/thread.h>

#include <mutex>
#include <string>

namespace {

struct Library {
  std::recursive_mutex mutex; // a callback may call back in
  quell::ScanSession session;
  quell::ScanCallbacks callbacks;
  std::string listText = "[]";
};

Library &TheLibrary() {
  static Library library;
  return library;
}

} // namespace

extern "C" {

int initScanner(void) {
  Library &library = TheLibrary();
  std::lock_guard lock(library.mutex);
  // A source's own dialog is shown on the thread that owns the windows, which must have a
  // queue to take the hand-off.
  if (GetUiThreadId() == 0) {
    SetUiThread(GetCurrentThreadId());
    MSG peeked;
    PeekMessage(&peeked, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
  }
  return 0;
}

void setImageCallback(ImageCallback callback) {
  Library &library = TheLibrary();
  std::lock_guard lock(library.mutex);
  library.callbacks.image = callback;
}

void setStopCallback(StopCallback callback) {
  Library &library = TheLibrary();
  std::lock_guard lock(library.mutex);
  library.callbacks.stop = callback;
}

const char *connectScan(void) {
  Library &library = TheLibrary();
  std::lock_guard lock(library.mutex);
  library.listText = library.session.Connect();
  return library.listText.c_str();
}

bool setup(int pageCount, bool, bool redEnhance, bool showUi, int) {
  Library &library = TheLibrary();
  std::lock_guard lock(library.mutex);
  return library.session.Setup({pageCount, redEnhance, showUi});
}

bool startScan(int scannerId, int) {
  Library &library = TheLibrary();
  std::lock_guard lock(library.mutex);
  return library.session.Scan(scannerId, library.callbacks);
}

void disconnectScan(void) {
  Library &library = TheLibrary();
  std::lock_guard lock(library.mutex);
  library.session.Disconnect();
}

} // extern "C"
