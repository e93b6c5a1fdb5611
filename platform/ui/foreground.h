// The pointer position and the foreground window, as the tray menu needs them: a menu is
// opened where the pointer is, over its window brought to the front.
#pragma once

#include <win/types.h>

// A point in a toolkit window's client coordinates to screen coordinates; FALSE for a
// window without a toolkit host.
BOOL ClientToScreen(HWND window, POINT *point);
// The pointer in screen coordinates.
BOOL GetCursorPos(POINT *point);
// Raises and activates a toolkit window; FALSE for a window without a toolkit host.
BOOL SetForegroundWindow(HWND window);
