// The loading overlay of pages and dialogs: a floating container at (0, top) of the given
// size with the loading animation and a text below it, covering what lies under it.
#pragma once

#include <ui/container.h>

DuiLib::CContainerUI *MakeLoadingOverlay(int width, int height, int top);
void SetLoadingText(DuiLib::CContainerUI *overlay, const char *text);
