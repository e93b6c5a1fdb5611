/*
 * Holds the selectable label sizes and the fixed print positions, and picks the positions that
 * suit a setting.
 */
#include <control/labelsettings.h>

// The position in the table is the index GetLabelSizeName takes, so reordering changes what a
// stored index means.
const std::array<_LABEL_SIZE, kLabelSizeCount> LabelSizeTable = {{
    {"50mmx20mm 双排", {50, 20, 2, 0, {2, 2, 2, 2}}},
    {"50mmx20mm 单排", {50, 20, 1, 0, {2, 2, 2, 2}}},
    {"45mmx15mm 双排", {45, 15, 2, 0, {2, 2, 2, 2}}},
    {"45mmx15mm 单排", {45, 15, 1, 0, {2, 2, 2, 2}}},
    {"50mmx30mm 单排", {50, 30, 1, 0, {2, 2, 2, 2}}},
    {"科目班级50x20 双排", {50, 20, 2, 1, {2, 2, 2, 2}}},
    {"科目班级50x20 单排", {50, 20, 1, 1, {2, 2, 2, 2}}},
}};

namespace {

// Three rows: points 0 to 2 share the first top, point 3 stands alone, and points 4 to 6 share the
// last.
constexpr _LABEL_LAYOUT Preset(int top0, int top3, int top4) {
  return {{{20, top0, 0, 0},
           {200, top0, 0, 0},
           {280, top0, 0, 0},
           {20, top3, 0, 0},
           {20, top4, 0, 0},
           {200, top4, 0, 0},
           {280, top4, 0, 0}}};
}

constexpr _LABEL_LAYOUT kHeight20 = Preset(20, 45, 135);
constexpr _LABEL_LAYOUT kHeight15 = Preset(15, 40, 90);
constexpr _LABEL_LAYOUT kHeight30 = Preset(15, 55, 200);
constexpr _LABEL_LAYOUT kClassLayout = Preset(15, 40, 130);

} // namespace

_LABEL_LAYOUT ChooseLabelLayout(const _LABEL_SETTING &setting, const _LABEL_LAYOUT &previous) {
  // Tested before the height, so a 50x20 class label does not get kHeight20. Only the low byte
  // counts: 256 reads as 0.
  if ((setting.courseClass & 0xFF) != 0)
    return kClassLayout;
  switch (setting.height) {
  case 20:
    return kHeight20;
  case 15:
    return kHeight15;
  case 30:
    return kHeight30;
  default:
    return previous;
  }
}
