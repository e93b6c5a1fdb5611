/*
 * Runs the main window's message loop and routes the end of the process into it. The first
 * RunMessageLoop builds the frame and hands it to the second, which publishes the window handle in
 * g_hWndMain and installs EndProgram as exitProcess before entering the loop. EndProgram reads
 * that handle to choose between the window and the bare thread queue.
 */
#include "windowapp.h"

#include "applogger.h"
#include "framemain.h"
#include "globals.h"
#include "physicaladapters.h"
#include "settings.h"

#include "windowmessages.h"

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/file_ops.h>
#include <win/message_queue.h>
#include <win/providers.h>
#include <win/thread_pool_system.h>

#include <cstdio>
#include <exception>
#include <filesystem>

WindowApp g_App;

void AnswerMessageBoxesOnStderr() {
  Providers offscreen;
  offscreen.messageBox = [](const MessageBoxRequest &request) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    return DismissedAnswer(request.type);
  };
  SetProviders(offscreen);
}

void EndProgram(UINT exitCode) {
  // Falls through to WM_QUIT when there is no window, it is already destroyed, or the post fails,
  // so the request still reaches the UI thread.
  if (g_hWndMain && IsWindow(g_hWndMain) && ::PostMessage(g_hWndMain, WM_END_PROGRAM, exitCode, 0))
    return;
  PostThreadMessage(GetUiThreadId(), WM_QUIT, exitCode, 0);
}

void RemoveStaleWrites() {
  // Page writes cut short by a killed process leave their temporary files: removed at start,
  // off the UI thread, only in the folders the client writes its pages to: the scans, the
  // local store's and the temp cache.
  const std::filesystem::path root = DataRootFolder();
  // The root is captured by value because the work item can run after this function has returned.
  QueueUserWorkItem([root] {
    for (const char *folder : {"varnel", "qpln", "tempcache"}) {
      const std::size_t removed = win::RemoveStaleTemporaryFiles(root / folder);
      if (removed > 0)
        AppLogger::Instance()->Log(kLogInfo, "removed %zu unfinished page files under %s", removed,
                                   (root / folder).c_str());
    }
  });
}

int WindowApp::RunMessageLoop(const std::vector<std::string> &args, SingleInstance *pInstance) {
  RemoveStaleWrites();
  FrameMain frame(args, pInstance);
  return RunMessageLoop(frame);
}

int WindowApp::RunMessageLoop(FrameMain &frame) {
  GetPhysicalIpAddresses(g_vecIpAddresses);
  if (!frame.CreateMain()) {
    AppLogger::Instance()->Log(kLogError, "the main window could not be created");
    return 1;
  }
  g_hWndMain = frame.GetHWND();
  // Starting from a copy of the current providers changes exitProcess alone; a message box
  // override, for example, stays in force.
  Providers normalEnd = CurrentProviders();
  normalEnd.exitProcess = EndProgram;
  const ScopedProviders ending(normalEnd);
  int result = 0;
  try {
    result = DuiLib::CPaintManagerUI::MessageLoop();
  } catch (const std::exception &error) {
    AppLogger::Instance()->Log(kLogError, "the message loop ended by an exception: %s",
                               error.what());
    result = 1;
  } catch (...) {
    AppLogger::Instance()->Log(kLogError, "the message loop ended by an unknown exception");
    result = 1;
  }
  // Cleared before the frame can be destroyed, so a later EndProgram takes the thread message
  // path.
  g_hWndMain = nullptr;
  return result;
}
