// Label sizes, the settings a print job is given and the layout presets (points in dots).
#pragma once

#include <win/types.h>

#include <array>

struct _LABEL_SETTING {
  int width = 0;       // mm
  int height = 0;      // mm
  int column = 0;      // labels across: 1 or 2
  int courseClass = 0; // non-zero: the class-and-subject layout
  // mm; [2] widens each label, [1] + [3] is the second printer's gap, [0] is not used.
  int unprintable[4] = {0, 0, 0, 0};
};

// P0 to P6 in dots; only left and top are used.
struct _LABEL_LAYOUT {
  RECT p[7];
};

struct _LABEL_SIZE {
  const char *name;
  _LABEL_SETTING setting;
};

inline constexpr int kLabelSizeCount = 7;
extern const std::array<_LABEL_SIZE, kLabelSizeCount> LabelSizeTable;

// The preset for the setting: the class layout, or the one for a height of 20, 15 or 30 mm;
// any other height keeps `previous`.
_LABEL_LAYOUT ChooseLabelLayout(const _LABEL_SETTING &setting, const _LABEL_LAYOUT &previous);
