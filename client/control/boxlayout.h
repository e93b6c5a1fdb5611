// The manual layout of a box's bubbles, as its settings dialog edits it and the page's
// layout builders read it.
#pragma once

struct _BOX_LAYOUT {
  int bManual = 0; // only the low byte counts: 1 once confirmed on the manual tab
  int nFirstIndex = 1;
  int nLastIndex = 4; // inclusive
  int nDirection = 0; // 0 options side by side, 1 one under another
  int nOptionCount = 4;
  int nHeight = 20;
  int nWidth = 40;
  int nSpaceH = 20;
  int nSpaceV = 20;
  int nTop = 10;
  int nLeft = 20;

  // Every field but bManual equal.
  bool SameLayout(const _BOX_LAYOUT &other) const;
};

// The layout last confirmed on any box's manual tab; it prefills a new choice box.
extern _BOX_LAYOUT g_lastBoxLayout;
