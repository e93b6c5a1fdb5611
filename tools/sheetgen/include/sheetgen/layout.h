// The layout description of an answer sheet: what is printed where, in millimetres and
// counts. It is the generator's input; the placed geometry in pixels is SheetTemplate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheetgen {

enum class ExamNumberKind { Code128, QrCode, Grid };
enum class Direction { Row, Column };
enum class AnchorPlace {
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  MiddleLeft,
  MiddleRight,
  TopMiddle,
  BottomMiddle
};

// A run of consecutively numbered choice questions with the same option count and layout.
struct ChoiceSpec {
  int questions = 20;
  int options = 4; // 4 or 5
  Direction direction = Direction::Row;
  // The run starts on the back, its first blocks right under the back's title (no caption
  // between), whatever room the front has left.
  bool startsOnBack = false;
};

// One optional-question group: the candidate fills the box of the question answered.
struct ElectiveSpec {
  std::string group;
  std::vector<int> questions;
};

// How option bubbles and number-grid cells are printed. The defaults are a plain box outlined
// in the page's ink; a digital sheet draws small round bubbles in thin grey strokes.
struct BubbleSpec {
  double widthMm = 5.0;
  double heightMm = 3.2;
  bool round = false; // an ellipse inside the box rather than its outline
  int printGrey = -1; // grey of the outlines and the letters inside; -1 for the page's ink
  bool writeInsAsBubbles = false; // the write-in boxes above a grid as large as a bubble
  // Above 0: the write-in row sits one grid pitch and this share of it above the 0 row, each box
  // a little larger than a cell (a grid printed with its write-ins close, inside its frame).
  double writeInsOffPitch = 0.0;

  bool operator==(const BubbleSpec &) const = default;
};

struct LayoutSpec {
  std::string name = "custom";
  double widthMm = 210.0;
  double heightMm = 297.0;
  int dpi = 200;
  bool redPrint = false;
  std::vector<AnchorPlace> frontAnchors;
  std::vector<AnchorPlace> backAnchors;
  double anchorInsetMm = 8.0; // from the paper's edge to the anchors'
  std::string frontTitle;
  std::string backTitle;
  int titleType = 2; // 1 regular, 2 title text compared by OCR
  double titleSizeMm = 5.5;
  bool boldTitle = false; // titles in bold strokes, as many sheets print them
  ExamNumberKind examNumber = ExamNumberKind::Code128;
  int examDigits = 9;
  std::string examPrefix; // printed before the digits of a label (letters, digits, '-')
  // A grid printed in groups of columns (2024 | 0101): this much more room between groups of
  // examGroupSize columns than between the columns of a group.
  double examGroupGapMm = 0.0;
  int examGroupSize = 4;
  std::vector<ChoiceSpec> choices; // numbered from 1; front first, the rest on the back
  bool absent = true;
  bool offder = true;
  bool volume = false;
  std::vector<std::string> courses; // one mark box per course
  std::string course;               // the exam's course, written as the course boxes' id
  std::vector<ElectiveSpec> electives;
  BubbleSpec bubbles;
};

// Reads a layout description; throws std::invalid_argument naming the bad member.
LayoutSpec ParseLayout(std::string_view jsonText);
std::string LayoutToJson(const LayoutSpec &layout);

std::vector<std::string> BuiltinLayoutNames();
std::optional<LayoutSpec> BuiltinLayout(std::string_view name);

} // namespace sheetgen
