// Where the scan pages' small dialogs go over the page that opens them.
#pragma once

#include <win/types.h>

class ContentBase;

// The rectangle of the page's parent container (the page area of the main window); empty
// without a page or parent.
RECT PageAreaRect(ContentBase *pPage);

// Centred over R by integer halves, raised to R's left and top, and pulled back to end at
// R's right or bottom when the half-sum of the sizes passes it.
POINT ClampedDialogOrigin(const RECT &rcArea, int nWidth, int nHeight);

// The page's window (the main window that holds it), or null.
HWND PageWindow(ContentBase *pPage);
