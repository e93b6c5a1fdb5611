// The state of the modifier keys, as the last input event the application received had it.
#pragma once

#include <win/types.h>

inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;

// The high bit (0x8000) is set while the key is down; only Shift, Ctrl and Alt are known,
// every other key reads as up.
short GetKeyState(int nVirtKey);
