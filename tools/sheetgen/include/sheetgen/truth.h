// What a generated sheet holds and how it was scanned: the ground truth recognition is
// measured against.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/matx.hpp>

#include "sheetgen/sheet_template.h"

namespace sheetgen {

// How a box was written on. Solid, partial, light marks, ticks and pencil fills are meant as
// marks; erased residue is not. A pencil fill covers the whole box in the grey of a soft pencil
// pressed lightly, the printed letter still showing through it; a heavy mark is pressed hard and
// runs over the box's outline towards its neighbours. A faint shading is a light pencil oval of
// half to a whole box, up to 45 % of a box aside, that leaves the box's mean grey at 0.8 to 0.9
// of its empty mean.
enum class MarkKind { None, Solid, Partial, Light, Tick, Erased, Pencil, Heavy, Faint };

const char *MarkKindName(MarkKind kind);
// The library's mark value for a box written on this way: 2 marked, 0 not.
int ExpectedMark(MarkKind kind);

struct OptionTruth {
  TemplateRect rect;
  MarkKind kind = MarkKind::None;
  int mark = 0;
};

struct QuestionTruth {
  int index = 0;
  std::vector<OptionTruth> options; // in the template's order
};

struct BoxTruth {
  BoxKind kind = BoxKind::Absent;
  std::string name;
  std::string group;
  TemplateRect rect;
  MarkKind mark = MarkKind::None;
  int expected = 0; // single-box judgement: 2 filled, 0 empty
};

struct PageTruth {
  std::vector<QuestionTruth> questions;
  std::vector<BoxTruth> boxes;
  std::vector<int> digits; // number grid: the filled cell of each column, -1 for none
};

enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };
const char *CornerName(Corner corner);

struct ScanTruth {
  std::string file; // relative to the corpus folder
  int page = 0;     // template page shown: 0 front, 1 back
  int turn = 0;     // clockwise quarter turns of the upright page, in degrees: 0, 90, 180, -90
  int dpi = 0;
  int width = 0;
  int height = 0;
  cv::Matx33d matrix = cv::Matx33d::eye(); // template pixels to pixels of the stored scan
  int jpegQuality = 0;                     // 0 for a lossless PNG
  bool darkBorder = false;
  Corner foldedCorner = Corner::None; // corner of the upright page
  std::vector<int> missingAnchors;    // indices into the page's anchors
};

struct SheetTruth {
  std::string id;
  std::string profile;
  std::uint64_t seed = 0;
  std::string fault = "none";
  bool blankSheet = false;
  int frontScan = 0; // index of the scan that shows the front
  std::array<ScanTruth, 2> scans;
  int attach = 0;         // expected attach result: 0, 131073, 69906, 69907 or 69908
  std::string examNumber; // the examinee's number
  std::string numberText; // what the library should read: barcode text or filled grid digits
  std::array<PageTruth, 2> pages;
};

std::string TruthToJson(const SheetTruth &truth);

} // namespace sheetgen
