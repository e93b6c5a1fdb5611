/*
 * Writes a laid-out sheet as JSON text, one object per page side, front first. PageObject builds a
 * side from its geometry and the layout, and both public functions start from its two results; the
 * two-volume form appends a changed copy of each. Keys come out in the order in which they are
 * assigned, because the JSON type used keeps insertion order. Questions, courses and electives
 * that a side lacks are left out instead of written as empty lists.
 */
#include "sheetgen/template_json.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace sheetgen {
namespace {

using Json = nlohmann::ordered_json;

// Rectangles are written as two corners, left, top, right, bottom, not as a width and height.
Json Rect(const TemplateRect &rect) {
  return Json::array({rect.left, rect.top, rect.right, rect.bottom});
}

// Option and digit entries carry a fifth value that the editor passes through (0 when laid
// out by the editor).
Json Entry(const TemplateRect &rect) {
  return Json::array({rect.left, rect.top, rect.right, rect.bottom, 0});
}

// Drops the plain space character alone; tabs or wide spaces in a title would stay.
std::string TitleContent(const std::string &title) {
  std::string content = title;
  std::erase(content, ' ');
  return content;
}

Json PageObject(const SheetTemplate &sheet, int side) {
  const LayoutSpec &layout = sheet.layout;
  const PageGeometry &page = sheet.pages[side];
  Json object;
  object["pagenum"] = side == 0 ? kFrontPageKey : kBackPageKey;
  object["rotation"] = 0;
  object["isSingle"] = false;
  object["iscolor"] = layout.redPrint;
  object["iscolorScan"] = false;
  object["isRotate"] = false;
  object["noanchor"] = false;

  // Only the front identifies the side and carries the exam number.
  if (side == 0) {
    // The library compares the title read by OCR, with its blanks removed, to this text.
    object["pageID"] = {{"rect", Rect(page.titleRect)},
                        {"type", layout.titleType},
                        {"content", TitleContent(page.title.text)}};
  }
  Json points = Json::array();
  for (const TemplateRect &anchor : page.anchors)
    points.push_back(Rect(anchor));
  object["anchors"] = {{"points", points}, {"index", side + 1}};

  if (side == 0) {
    const int type = layout.examNumber == ExamNumberKind::Code128  ? 1
                     : layout.examNumber == ExamNumberKind::QrCode ? 2
                                                                   : 3;
    Json barcode = {{"rect", Rect(page.examNumberRect)}, {"type", type}};
    // Digit cells are listed for the number grid only; the two code types carry just the
    // rectangle.
    if (type == 3) {
      Json columns = Json::array();
      for (const NumberColumn &column : page.numberColumns) {
        Json items = Json::array();
        for (const TemplateRect &cell : column.cells)
          items.push_back(Entry(cell));
        columns.push_back({{"index", column.index}, {"items", items}});
      }
      barcode["number"] = columns;
    }
    object["barcode"] = barcode;
  }

  Json courses = Json::array();
  Json electives = Json::array();
  for (const IsolatedBox &box : page.boxes) {
    // Absent, offder and volumn are single keys, so a second such box on a side would overwrite
    // the first; courses and electives are collected in lists.
    switch (box.kind) {
    case BoxKind::Absent:
      object["absent"] = {{"rect", Rect(box.rect)}};
      break;
    case BoxKind::Offder:
      object["offder"] = {{"rect", Rect(box.rect)}};
      break;
    case BoxKind::Volume:
      // TwoVolumeTemplateJson looks this key up by the same spelling and replaces the name in its
      // copies.
      object["volumn"] = {{"rect", Rect(box.rect)}, {"name", "A"}};
      break;
    case BoxKind::Course:
      // The template is the course's own: only its box must be marked on a sheet.
      if (layout.course.empty() || box.name == layout.course)
        courses.push_back(Rect(box.rect));
      break;
    case BoxKind::Elective: {
      const Json item = {{"index", box.name}, {"rect", Rect(box.rect)}};
      // Groups keep the order of their first box, and later boxes join the group already there.
      auto group = std::find_if(electives.begin(), electives.end(),
                                [&](const Json &g) { return g["group"] == box.group; });
      if (group == electives.end())
        electives.push_back({{"group", box.group}, {"items", Json::array({item})}});
      else
        (*group)["items"].push_back(item);
      break;
    }
    }
  }

  if (!page.questions.empty()) {
    Json choice = Json::array();
    for (const ChoiceQuestion &question : page.questions) {
      Json options = Json::array();
      for (const TemplateRect &option : question.options)
        options.push_back(Entry(option));
      choice.push_back({{"type", 0},
                        {"direction", question.direction == Direction::Row ? 0 : 1},
                        {"area", Rect(question.area)},
                        {"index", question.index},
                        {"number", Rect(question.number)},
                        {"options", options}});
    }
    object["choice"] = choice;
  }
  if (!courses.empty())
    object["course"] = {{"rect", courses}, {"id", layout.course}};
  if (!electives.empty())
    object["option"] = electives;
  return object;
}

} // namespace

std::string TemplateToJson(const SheetTemplate &sheet) {
  Json pages = Json::array({PageObject(sheet, 0), PageObject(sheet, 1)});
  return pages.dump() + "\n";
}

std::string TwoVolumeTemplateJson(const SheetTemplate &sheet) {
  Json pages = Json::array({PageObject(sheet, 0), PageObject(sheet, 1)});
  // The bound stays 2 because pages grows inside the loop; the result is front A, back A, front B,
  // back B.
  for (int side = 0; side < 2; ++side) {
    // A copy, since push_back may move the array's elements and leave a reference dangling.
    Json volumeB = pages[side];
    // Adds 65536 so the second volume's pages get keys of their own: 1 would become 65537.
    volumeB["pagenum"] = volumeB["pagenum"].get<int>() + 0x10000;
    if (volumeB.contains("volumn"))
      volumeB["volumn"]["name"] = "B";
    pages.push_back(std::move(volumeB));
  }
  return pages.dump() + "\n";
}

} // namespace sheetgen
