// The extended window style of pop-ups such as flyout menus: shown without taking the
// activation, closed when they lose the input (a press outside them), after which their
// window is told WM_KILLFOCUS.
#pragma once

#include <win/types.h>

namespace DuiLib {

inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

} // namespace DuiLib
