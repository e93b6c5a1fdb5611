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
};

// One optional-question group: the candidate fills the box of the question answered.
struct ElectiveSpec {
  std::string group;
  std::vector<int> questions;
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
  ExamNumberKind examNumber = ExamNumberKind::Code128;
  int examDigits = 9;
  std::vector<ChoiceSpec> choices; // numbered from 1; front first, the rest on the back
  bool absent = true;
  bool offder = true;
  bool volume = false;
  std::vector<std::string> courses; // one mark box per course
  std::string course;               // the exam's course, written as the course boxes' id
  std::vector<ElectiveSpec> electives;
};

// Reads a layout description; throws std::invalid_argument naming the bad member.
LayoutSpec ParseLayout(std::string_view jsonText);
std::string LayoutToJson(const LayoutSpec &layout);

std::vector<std::string> BuiltinLayoutNames();
std::optional<LayoutSpec> BuiltinLayout(std::string_view name);

} // namespace sheetgen
