// brisel: the template client. Serves the platform's browser template maker over a local
// WebSocket server: requests are queued for one worker that runs them over the image store,
// the scanner library and the image-analysis library. Its window shows the scanner and closes
// to the tray. One instance per user; it ends from the tray menu, or on SIGTERM, SIGINT or
// SIGHUP.
#include "app_config.h"
#include "app_context.h"
#include "app_log.h"
#include "end_deadline.h"
#include "end_signals.h"
#include "image_store.h"
#include "main_window.h"
#include "scanning.h"
#include "single_instance.h"

#include <quell.h>
#include <vorm.h>

#include <win/desktop.h>
#include <win/folders.h>
#include <win/message_queue.h>
#include <win/thread.h>
#include <win/window.h>

#include <QApplication>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr char kInstanceName[] = "08abe144-a701-4b07-b611-2a77dae05fdf";
constexpr char kAlreadyRunning[] = "程序已运行！";
constexpr auto kImageMaxAge = std::chrono::hours(24 * 30);
// An end signal ends the program within this, even while the worker decodes a page.
constexpr auto kEndSignalLimit = std::chrono::milliseconds(1500);

void showAlreadyRunning() {
  // Offscreen nobody could press the box's button: the notice goes to stderr.
  if (QGuiApplication::platformName() == "offscreen") {
    std::fprintf(stderr, "提示: %s\n", kAlreadyRunning);
    return;
  }
  MessageBox(nullptr, kAlreadyRunning, "提示", MB_OK);
}

} // namespace

int main(int argc, char **argv) {
  EndSignals endSignals; // before any thread starts
  EndDeadline deadline(kEndSignalLimit);
  QApplication application(argc, argv);
  const DWORD uiThread = GetCurrentThreadId();
  SetUiThread(uiThread);

  SingleInstance instance(win::RuntimeFolder("brisel"), kInstanceName);
  if (!instance.isFirst()) {
    // The first instance's window comes forward, even from the tray.
    instance.askFirstToShow();
    showAlreadyRunning();
    return 0;
  }

  startLog(win::WritableProgramFolder("brisel"));
  SPDLOG_INFO("program start.");
  AppConfig &config = AppConfig::instance();
  config.load();
  initScanner();
  initImageProcessor();

  AppContext &context = AppContext::instance();
  const int removed = prepareImageStore(context.imageFolder(), kImageMaxAge);
  if (removed > 0)
    SPDLOG_INFO("removed {0} stored images older than 30 days", removed);
  context.server().start(config);
  context.worker().setServer(&context.server());
  context.worker().start();

  MainWindow window(context);
  window.Create(nullptr, "澜程viz模板客户端",
                DuiLib::WS_POPUP | WS_VISIBLE | DuiLib::WS_CLIPSIBLINGS | DuiLib::WS_CLIPCHILDREN |
                    DuiLib::WS_CAPTION | DuiLib::WS_SYSMENU,
                DuiLib::WS_EX_WINDOWEDGE);
  window.ShowWindow(true);
  if (!instance.serve([&window] {
        window.bringToFront();
        SPDLOG_INFO("another start asked for the window: {0}",
                    IsWindowVisible(window.GetHWND()) ? "shown" : "not shown");
      }))
    SPDLOG_WARN("cannot listen for later starts; they will not bring this window back");

  // Counted from the signal, not from when the UI thread gets to it.
  endSignals.onSignal([&deadline, uiThread] {
    deadline.start();
    PostThreadMessage(uiThread, WM_QUIT, 0, 0);
  });
  MSG message;
  while (GetMessage(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }

  // The timers stop before the window, the worker and the server go; a scan that runs ends
  // first.
  const std::string timerWork = window.timerWork();
  deadline.setRunning(timerWork.empty() ? "the scanner timers" : timerWork);
  window.StopTimers();
  if (IsWindow(window.GetHWND()))
    DestroyWindow(window.GetHWND());
  setScanContext(nullptr);
  deadline.setRunning(context.isBusy() ? "a request" : "the worker and the server");
  context.end();
  SPDLOG_INFO("program end.");
  // What would run after main (the destructors of statics and libraries) is not waited for.
  deadline.endNow();
}
