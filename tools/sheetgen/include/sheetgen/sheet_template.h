// A layout placed on its two pages: every printed element in template pixels.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "sheetgen/layout.h"

namespace sheetgen {

// [left, top, right, bottom] in template pixels, both corners inclusive.
struct TemplateRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  double CentreX() const { return (left + right) / 2.0; }
  double CentreY() const { return (top + bottom) / 2.0; }
  bool IsZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool operator==(const TemplateRect &) const = default;
};

// Printed text; (x, baseline) is the pen origin of its first glyph.
struct TextLabel {
  std::string text;
  int x = 0;
  int baseline = 0;
  int sizePx = 0;
  bool bold = false;
};

struct ChoiceQuestion {
  int index = 0;
  Direction direction = Direction::Row;
  TemplateRect area;                 // the block of questions it is printed in
  TemplateRect number;               // the printed question number
  std::vector<TemplateRect> options; // left to right (row) or top to bottom (column)
};

enum class BoxKind { Absent, Offder, Volume, Course, Elective };

// A single mark box judged on its own.
struct IsolatedBox {
  BoxKind kind = BoxKind::Absent;
  TemplateRect rect;
  std::string name;  // course name, or the elective question number
  std::string group; // elective group
};

// One digit column of a filled-in exam number; cells hold the digits 0 to 9, top to bottom.
struct NumberColumn {
  int index = 0;
  std::vector<TemplateRect> cells;
};

struct PageGeometry {
  int width = 0;
  int height = 0;
  std::vector<TemplateRect> anchors;
  std::vector<AnchorPlace> anchorPlaces;
  TextLabel title;
  TemplateRect titleRect;      // the printed title with a small margin
  TemplateRect examNumberRect; // front only: barcode box or number grid; zero otherwise
  std::vector<NumberColumn> numberColumns;
  std::vector<ChoiceQuestion> questions;
  std::vector<IsolatedBox> boxes;
  std::vector<TextLabel> labels;      // captions and question numbers
  std::vector<TemplateRect> frames;   // printed outlines that recognition does not read
  std::vector<TemplateRect> writeIns; // hand-written digit boxes above a number grid
};

struct SheetTemplate {
  LayoutSpec layout;
  std::array<PageGeometry, 2> pages; // front, back
};

// Places every element; throws std::invalid_argument when the layout does not fit its pages,
// std::runtime_error when the font cannot be loaded.
SheetTemplate PlaceLayout(const LayoutSpec &layout);

// Pixels of a length in millimetres at the layout's resolution.
int MmToPx(double mm, int dpi);

} // namespace sheetgen
