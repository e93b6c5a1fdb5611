// Message loops: the program's main loop and the modal loop of a window.
#pragma once

#include <win/types.h>

// Runs until WM_QUIT and returns its exit code. Message filters see every message first.
int RunMessageLoop();

// Shows the window and runs a nested loop on its thread until the window is destroyed; its
// owner is disabled meanwhile. Returns the wParam of the last WM_CLOSE the window received
// (0 when it had none). A WM_QUIT ends the loop early and is posted again for the outer
// loop. -1 when the window does not exist or belongs to another thread.
INT_PTR RunModalLoop(HWND window);
