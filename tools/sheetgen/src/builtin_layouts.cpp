// The layouts every corpus can be generated on without a description file.
#include "sheetgen/layout.h"

namespace sheetgen {
namespace {

constexpr const char *kFrontTitle = "2024学年第一学期期末检测 数学答题卡 Mathematics";
constexpr const char *kBackTitle = "数学答题卡 背面 Back side 请在各题区域内作答";

std::vector<AnchorPlace> Corners() {
  return {AnchorPlace::TopLeft, AnchorPlace::TopRight, AnchorPlace::BottomLeft,
          AnchorPlace::BottomRight};
}

LayoutSpec Base(const char *name, int dpi) {
  LayoutSpec layout;
  layout.name = name;
  layout.dpi = dpi;
  layout.frontTitle = kFrontTitle;
  layout.backTitle = kBackTitle;
  layout.frontAnchors = Corners();
  layout.backAnchors = Corners();
  return layout;
}

LayoutSpec A4At150() {
  LayoutSpec layout = Base("a4-150", 150);
  layout.examNumber = ExamNumberKind::Code128;
  layout.choices = {{30, 4, Direction::Row}, {10, 5, Direction::Row}};
  layout.electives = {{"1", {41, 42}}};
  return layout;
}

LayoutSpec A4At200() {
  LayoutSpec layout = Base("a4-200", 200);
  layout.backAnchors = {AnchorPlace::TopLeft, AnchorPlace::TopRight, AnchorPlace::BottomLeft};
  layout.examNumber = ExamNumberKind::Grid;
  layout.examDigits = 8;
  layout.choices = {{50, 4, Direction::Row}, {10, 5, Direction::Row}};
  layout.volume = true;
  layout.courses = {"语文", "数学", "英语", "物理", "化学"};
  layout.course = "数学";
  layout.electives = {{"1", {66, 67, 68}}};
  return layout;
}

LayoutSpec A4At300() {
  LayoutSpec layout = Base("a4-300", 300);
  layout.frontAnchors = {AnchorPlace::TopLeft, AnchorPlace::TopRight, AnchorPlace::BottomLeft};
  layout.backAnchors = {AnchorPlace::MiddleLeft, AnchorPlace::MiddleRight};
  layout.examNumber = ExamNumberKind::QrCode;
  layout.examDigits = 10;
  layout.choices = {{20, 4, Direction::Column}};
  layout.offder = false;
  layout.electives = {{"1", {21, 22}}};
  return layout;
}

LayoutSpec A4Red() {
  LayoutSpec layout = Base("a4-200-red", 200);
  layout.redPrint = true;
  layout.backAnchors = {AnchorPlace::TopMiddle, AnchorPlace::BottomMiddle, AnchorPlace::MiddleLeft,
                        AnchorPlace::MiddleRight};
  layout.examNumber = ExamNumberKind::Code128;
  layout.choices = {{100, 4, Direction::Row}};
  layout.courses = {"语文", "数学", "英语"};
  layout.course = "数学";
  return layout;
}

LayoutSpec A3Wide() {
  LayoutSpec layout = Base("a3-wide", 150);
  layout.widthMm = 420.0;
  layout.heightMm = 297.0;
  layout.examNumber = ExamNumberKind::Grid;
  layout.examDigits = 10;
  layout.choices = {{150, 4, Direction::Row}, {50, 5, Direction::Column}};
  layout.volume = true;
  layout.courses = {"语文", "数学", "英语", "物理", "化学", "生物"};
  layout.course = "数学";
  layout.electives = {{"1", {201, 202}}, {"2", {203, 204, 205}}};
  return layout;
}

LayoutSpec A4Sparse() {
  LayoutSpec layout = Base("a4-200-sparse", 200);
  layout.frontAnchors = {AnchorPlace::TopLeft};
  layout.backAnchors = {AnchorPlace::TopLeft, AnchorPlace::BottomRight};
  layout.examNumber = ExamNumberKind::Code128;
  layout.examDigits = 10;
  layout.choices = {{25, 4, Direction::Row}};
  layout.offder = false;
  layout.electives = {{"1", {26, 27}}};
  return layout;
}

// A sheet that gives each side its own questions: the back's blocks sit right under its title.
LayoutSpec A4BackBlocks() {
  LayoutSpec layout = Base("a4-200-back", 200);
  layout.examNumber = ExamNumberKind::Code128;
  layout.choices = {{65, 4, Direction::Row}, {15, 4, Direction::Row, true}};
  layout.courses = {"语文", "数学"};
  layout.course = "数学";
  return layout;
}

// A sheet made by another bubble-sheet program and rendered straight to a small image: round
// bubbles about 11 px across with their letters in thin grey strokes inside.
LayoutSpec LetterDigital() {
  LayoutSpec layout = Base("letter-80-digital", 80);
  layout.widthMm = 215.9;
  layout.heightMm = 279.4;
  layout.titleType = 1; // too small a print for the title reader
  layout.examNumber = ExamNumberKind::Grid;
  layout.examDigits = 10;
  layout.choices = {{75, 4, Direction::Row}};
  layout.absent = false;
  layout.offder = false;
  layout.bubbles = {3.5, 3.5, true, 90};
  return layout;
}

// A sheet that prints the exam's title on both sides, at the same place: only what else each
// side prints tells the front from the back.
LayoutSpec A4SameTitle() {
  LayoutSpec layout = A4At200();
  layout.name = "a4-200-same-title";
  layout.backTitle = kFrontTitle;
  return layout;
}

} // namespace

std::vector<std::string> BuiltinLayoutNames() {
  return {"a4-150",
          "a4-200",
          "a4-300",
          "a4-200-red",
          "a3-wide",
          "a4-200-sparse",
          "letter-80-digital",
          "a4-200-back",
          "a4-200-same-title"};
}

std::optional<LayoutSpec> BuiltinLayout(std::string_view name) {
  if (name == "a4-150")
    return A4At150();
  if (name == "a4-200")
    return A4At200();
  if (name == "a4-300")
    return A4At300();
  if (name == "a4-200-red")
    return A4Red();
  if (name == "a3-wide")
    return A3Wide();
  if (name == "a4-200-sparse")
    return A4Sparse();
  if (name == "letter-80-digital")
    return LetterDigital();
  if (name == "a4-200-back")
    return A4BackBlocks();
  if (name == "a4-200-same-title")
    return A4SameTitle();
  return std::nullopt;
}

} // namespace sheetgen
