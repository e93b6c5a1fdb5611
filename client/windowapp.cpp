#include "windowapp.h"

#include "framemain.h"
#include "globals.h"
#include "physicaladapters.h"

#include <ui/paint_manager.h>

#include <exception>

WindowApp g_App;

int WindowApp::RunMessageLoop(const std::vector<std::string> &args, SingleInstance *pInstance) {
  FrameMain frame(args, pInstance);
  GetPhysicalIpAddresses(g_vecIpAddresses);
  if (!frame.CreateMain()) {
    AppLogger::Instance()->Log(kLogError, "the main window could not be created");
    return 1;
  }
  g_hWndMain = frame.GetHWND();
  int result = 0;
  try {
    DuiLib::CPaintManagerUI::MessageLoop();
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
