// The application object: runs the main window's life from creation to the end of the
// message loop.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

class FrameMain;

// Where nobody can see the screen (offscreen), nobody can answer a message box: each box is
// written to stderr and takes its dismissed answer.
void AnswerMessageBoxesOnStderr();
// Removes, on the pool, the temporary files of page writes a killed process left in the
// data root's page folders.
void RemoveStaleWrites();
class SingleInstance;

// Ends the program through its normal shut-down, from any thread: the main window shuts its
// pages down and the message loop ends with the exit code (without a main window the loop
// ends at once). While the message loop runs, the end of the process (ExitProcess) comes
// here, so nothing unsaved is dropped by a sudden exit.
void EndProgram(UINT exitCode);

class WindowApp {
public:
  // Creates the main window hidden for the command line (argv[0] first), keeps its handle
  // in g_hWndMain and runs the message loop until WM_QUIT. The loop's exit code; 1 when the
  // window could not be made or an exception left the loop (it is logged).
  int RunMessageLoop(const std::vector<std::string> &args, SingleInstance *pInstance);
  // The same for a main window made by the caller.
  int RunMessageLoop(FrameMain &frame);
};

extern WindowApp g_App;
