/*
 * Turns the record of one generated sheet into the JSON text stored beside its scans. TruthToJson
 * is the entry point: it writes the sheet's own fields, then has ScanJson describe both scans and
 * PageJson both pages. The small naming functions turn enumerators into the strings of the format.
 * Nothing here keeps state or checks its input, and the ordered JSON type writes members in the
 * order they are added, so equal truths give equal text.
 */
#include "sheetgen/truth.h"

#include <nlohmann/json.hpp>

namespace sheetgen {
namespace {

using Json = nlohmann::ordered_json;

Json Rect(const TemplateRect &rect) {
  return Json::array({rect.left, rect.top, rect.right, rect.bottom});
}

Json Centre(const TemplateRect &rect) { return Json::array({rect.CentreX(), rect.CentreY()}); }

// The strings are part of the written format and don't all follow the enumerators: Volume is
// written as "volumn" and Elective as "option".
const char *BoxKindName(BoxKind kind) {
  switch (kind) {
  case BoxKind::Absent:
    return "absent";
  case BoxKind::Offder:
    return "offder";
  case BoxKind::Volume:
    return "volumn";
  case BoxKind::Course:
    return "course";
  case BoxKind::Elective:
    return "option";
  }
  // Reached only for a value outside the enumerators; with no default case, compilers can warn
  // when a new one is not handled.
  return "";
}

// The library's quarter turn that brings the stored scan upright.
int UprightAngle(int turn) { return turn == 180 ? 180 : -turn; }

Json ScanJson(const ScanTruth &scan) {
  // Three rows of three numbers, so a reader indexes it as matrix[row][column].
  Json matrix = Json::array();
  for (int r = 0; r < 3; ++r)
    matrix.push_back(Json::array({scan.matrix(r, 0), scan.matrix(r, 1), scan.matrix(r, 2)}));
  // A turn of 90 is written with an upright_angle of -90, while 180 stays 180.
  return {{"file", scan.file},
          {"page", scan.page},
          {"turn", scan.turn},
          {"upright_angle", UprightAngle(scan.turn)},
          {"dpi", scan.dpi},
          {"size", Json::array({scan.width, scan.height})},
          {"matrix", matrix},
          {"jpeg_quality", scan.jpegQuality},
          {"dark_border", scan.darkBorder},
          {"folded_corner", CornerName(scan.foldedCorner)},
          {"missing_anchors", scan.missingAnchors}};
}

Json PageJson(const PageTruth &page) {
  Json questions = Json::array();
  for (const QuestionTruth &question : page.questions) {
    Json options = Json::array();
    for (const OptionTruth &option : question.options)
      options.push_back({{"rect", Rect(option.rect)},
                         {"centre", Centre(option.rect)},
                         {"kind", MarkKindName(option.kind)},
                         {"mark", option.mark}});
    questions.push_back({{"index", question.index}, {"options", options}});
  }
  Json boxes = Json::array();
  for (const BoxTruth &box : page.boxes) {
    Json entry = {{"what", BoxKindName(box.kind)},
                  {"rect", Rect(box.rect)},
                  {"centre", Centre(box.rect)},
                  {"kind", MarkKindName(box.mark)},
                  {"expected", box.expected}};
    // Name and group are left out when empty, so a reader must test for them first.
    if (!box.name.empty())
      entry["name"] = box.name;
    if (!box.group.empty())
      entry["group"] = box.group;
    boxes.push_back(entry);
  }
  Json page_json = {{"choice", questions}, {"isolated", boxes}};
  // A page without digits gets no number_grid member at all, rather than an empty one.
  if (!page.digits.empty())
    page_json["number_grid"] = page.digits;
  return page_json;
}

} // namespace

const char *MarkKindName(MarkKind kind) {
  switch (kind) {
  case MarkKind::None:
    return "none";
  case MarkKind::Solid:
    return "solid";
  case MarkKind::Partial:
    return "partial";
  case MarkKind::Light:
    return "light";
  case MarkKind::Tick:
    return "tick";
  case MarkKind::Erased:
    return "erased";
  case MarkKind::Pencil:
    return "pencil";
  case MarkKind::Heavy:
    return "heavy";
  case MarkKind::Faint:
    return "faint";
  }
  return "";
}

// An erased mark counts as no mark: Erased gives 0 like None, and every other kind, even Faint,
// gives 2.
int ExpectedMark(MarkKind kind) {
  return kind == MarkKind::None || kind == MarkKind::Erased ? 0 : 2;
}

const char *CornerName(Corner corner) {
  switch (corner) {
  case Corner::None:
    return "";
  case Corner::TopLeft:
    return "top-left";
  case Corner::TopRight:
    return "top-right";
  case Corner::BottomLeft:
    return "bottom-left";
  case Corner::BottomRight:
    return "bottom-right";
  }
  return "";
}

std::string TruthToJson(const SheetTruth &truth) {
  Json root;
  root["id"] = truth.id;
  root["profile"] = truth.profile;
  root["seed"] = truth.seed;
  root["fault"] = truth.fault;
  root["blank_sheet"] = truth.blankSheet;
  root["front_scan"] = truth.frontScan;
  root["scans"] = Json::array({ScanJson(truth.scans[0]), ScanJson(truth.scans[1])});
  root["attach"] = truth.attach;
  root["exam_number"] = truth.examNumber;
  root["number_text"] = truth.numberText;
  root["pages"] = Json::array({PageJson(truth.pages[0]), PageJson(truth.pages[1])});
  // The indent is one space, and the added newline ends the last line.
  return root.dump(1) + "\n";
}

} // namespace sheetgen
