// The screen figures windows place themselves by: the primary screen's size, its work area
// (the screen less panels and docks) and the client area of a full-screen window.
#pragma once

#include <win/types.h>

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;

inline constexpr UINT SPI_GETWORKAREA = 0x0030;

// 0 for a figure it does not know, or without a screen.
int GetSystemMetrics(int nIndex);
// SPI_GETWORKAREA only: the work area into the RECT pvParam points to; FALSE otherwise.
BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, void *pvParam, UINT fWinIni);
// The primary screen's work area (an empty rectangle without a screen).
RECT GetWorkArea();
