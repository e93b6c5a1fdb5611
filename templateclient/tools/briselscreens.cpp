// briselscreens OUT_DIR: renders the template client's window offscreen to
// OUT_DIR/brisel-130.png, with one scanner connected (a folder source; SANE lists nothing).
#include "app_context.h"
#include "main_window.h"
#include "scanning.h"

#include <twain/folder_source.h>
#include <ui/testing/ui_test_kit.h>
#include <win/message_queue.h>
#include <win/window.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Exit status 2 means wrong arguments, 1 that the picture could not be written.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: briselscreens OUT_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::error_code ignored;
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path work = fs::temp_directory_path() / ("briselscreens-" + std::to_string(getpid()));
  fs::create_directories(work / "sane");
  // Leaves an empty dll.conf, which names no SANE backend; the variable below points SANE to it.
  std::ofstream(work / "sane" / "dll.conf");
  setenv("SANE_CONFIG_DIR", (work / "sane").c_str(), 1);
  twain::AddFolderSource(work, "高速文档扫描仪 S-200");

  uitest::UiTestKit kit;
  // Kept instead of returning early, so that the clean-up below also runs after a failed save. The
  // inner block ends the window and its context before their folder is removed.
  int result = 0;
  {
    AppContext context(work / "images");
    MainWindow window(context);
    window.Create(nullptr, "澜程viz模板客户端",
                  DuiLib::WS_POPUP | WS_VISIBLE | DuiLib::WS_CAPTION | DuiLib::WS_SYSMENU,
                  DuiLib::WS_EX_WINDOWEDGE);
    window.ShowWindow(true);
    // The scanner list comes from the timer thread.
    MSG message;
    // Messages are dispatched by hand until the list is in; a quit message or an error also ends
    // the wait.
    while (!window.firstListShown() && GetMessage(&message, nullptr, 0, 0) > 0)
      DispatchMessage(&message);
    kit.PumpUntilIdle();
    const fs::path file = out / "brisel-130.png";
    if (!kit.Grab(window).save(QString::fromStdString(file.string()))) {
      std::fprintf(stderr, "briselscreens: cannot write %s\n", file.c_str());
      result = 1;
    }
    // The timers stop first, so that no tick starts on a window being destroyed.
    window.StopTimers();
    DestroyWindow(window.GetHWND());
    kit.PumpUntilIdle();
    setScanContext(nullptr);
  }
  fs::remove_all(work, ignored);
  return result;
}
