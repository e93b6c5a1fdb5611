#include "windowapp.h"

#include "framemain.h"
#include "globals.h"
#include "physicaladapters.h"

#include "windowmessages.h"

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/providers.h>

#include <cstdio>
#include <exception>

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
  if (g_hWndMain && IsWindow(g_hWndMain) && ::PostMessage(g_hWndMain, WM_END_PROGRAM, exitCode, 0))
    return;
  PostThreadMessage(GetUiThreadId(), WM_QUIT, exitCode, 0);
}

int WindowApp::RunMessageLoop(const std::vector<std::string> &args, SingleInstance *pInstance) {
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
  g_hWndMain = nullptr;
  return result;
}
