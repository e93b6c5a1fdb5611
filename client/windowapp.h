// The application object: runs the main window's life from creation to the end of the
// message loop.
#pragma once

#include <string>
#include <vector>

class SingleInstance;

class WindowApp {
public:
  // Creates the main window hidden for the command line (argv[0] first), keeps its handle
  // in g_hWndMain and runs the message loop until WM_QUIT. 0; 1 when the window could not
  // be made or an exception left the loop (it is logged).
  int RunMessageLoop(const std::vector<std::string> &args, SingleInstance *pInstance);
};

extern WindowApp g_App;
