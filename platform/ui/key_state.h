// The state of the modifier keys, as the last input event the application received had it,
// and of the mouse buttons at this moment.
#pragma once

#include <win/types.h>

#include <functional>

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;

inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;

// The high bit (0x8000) is set while the key is down; only Shift, Ctrl and Alt are known,
// every other key reads as up.
short GetKeyState(int nVirtKey);

// The high bit (0x8000) is set while the mouse button is down at this moment; only the left
// and right buttons are known, every other key reads as up.
short GetAsyncKeyState(int nVirtKey);

// Tests: while set, answers whether a button is down in place of the pointer. Returns the
// one set before.
using AsyncButtonState = std::function<bool(int nVirtKey)>;
AsyncButtonState SetAsyncButtonState(AsyncButtonState state);
