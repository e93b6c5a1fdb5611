// Mouse cursors as the programs set them: a shape loaded by its standard id and set while
// the pointer is over the widget under it (until something sets another).
#pragma once

#include <win/types.h>

struct HCURSOR__;
using HCURSOR = HCURSOR__ *;

// The standard shapes, passed as the id of LoadCursor.
inline const LPCSTR IDC_ARROW = reinterpret_cast<LPCSTR>(32512);
inline const LPCSTR IDC_SIZENWSE = reinterpret_cast<LPCSTR>(32642);
inline const LPCSTR IDC_SIZEALL = reinterpret_cast<LPCSTR>(32646);

// The shape of a standard id; null for any other id. `instance` is unused (standard shapes).
HCURSOR LoadCursor(void *instance, LPCSTR id);
// Shows the cursor over the widget under the pointer (the one holding the mouse while a
// button is down); the cursor set before, or null.
HCURSOR SetCursor(HCURSOR cursor);
