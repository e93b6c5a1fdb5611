/*
 * Converts a sheet layout between its JSON description and a LayoutSpec. ParseLayout reads the
 * sections through Member and Get, which supply fallbacks for what is absent, and a value that
 * fails a test stops it with a std::invalid_argument whose text starts with "layout: ".
 * LayoutToJson goes the other way and leaves out some members that would only repeat a default.
 * Both directions share the two name tables, so a place or kind is spelled the same when read and
 * when written.
 */
#include "sheetgen/layout.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace sheetgen {
namespace {

using Json = nlohmann::ordered_json;

// ReadAnchors searches this table by text and WriteAnchors by place. A place without an entry
// could not be named in a description and would drop out of a written list without an error.
constexpr std::array<std::pair<AnchorPlace, const char *>, 8> kAnchorNames{{
    {AnchorPlace::TopLeft, "top-left"},
    {AnchorPlace::TopRight, "top-right"},
    {AnchorPlace::BottomLeft, "bottom-left"},
    {AnchorPlace::BottomRight, "bottom-right"},
    {AnchorPlace::MiddleLeft, "middle-left"},
    {AnchorPlace::MiddleRight, "middle-right"},
    {AnchorPlace::TopMiddle, "top-middle"},
    {AnchorPlace::BottomMiddle, "bottom-middle"},
}};

// A kind without an entry here would be written as an empty string by LayoutToJson, which
// ParseLayout then refuses.
constexpr std::array<std::pair<ExamNumberKind, const char *>, 3> kExamNumberNames{{
    {ExamNumberKind::Code128, "code128"},
    {ExamNumberKind::QrCode, "qr"},
    {ExamNumberKind::Grid, "grid"},
}};

[[noreturn]] void Fail(const std::string &what) { throw std::invalid_argument("layout: " + what); }

// Reads one member as T. An absent key gives the fallback, and so does a value that is not a JSON
// object at all. A key that is present with an unsuitable type, null included, fails with its
// path: a dpi given as the string "200" reports "page.dpi has the wrong type".
template <typename T>
T Get(const Json &object, const char *key, const std::string &where, T fallback) {
  if (!object.is_object() || !object.contains(key))
    return fallback;
  try {
    return object.at(key).get<T>();
  } catch (const Json::exception &) {
    Fail(where + "." + key + " has the wrong type");
  }
}

// Returns a reference either into the given object, which must outlive it, or to an empty object
// that is static so that the reference stays valid after the return. Get calls on a missing
// section therefore yield their fallbacks.
const Json &Member(const Json &object, const char *key) {
  static const Json empty = Json::object();
  return object.is_object() && object.contains(key) ? object.at(key) : empty;
}

std::vector<AnchorPlace> ReadAnchors(const Json &list, const std::string &where) {
  if (!list.is_array())
    Fail(where + " must be an array of anchor places");
  std::vector<AnchorPlace> places;
  for (const Json &item : list) {
    // An item that is not a string becomes an empty name, which matches no entry and so ends in
    // the same error as an unknown place.
    const std::string name = item.is_string() ? item.get<std::string>() : std::string();
    bool found = false;
    for (const auto &[place, text] : kAnchorNames) {
      if (name == text) {
        places.push_back(place);
        found = true;
      }
    }
    if (!found)
      Fail(where + ": unknown anchor place \"" + name + "\"");
  }
  if (places.empty() || places.size() > 4)
    Fail(where + " must name 1 to 4 anchors");
  for (std::size_t i = 0; i < places.size(); ++i)
    for (std::size_t j = i + 1; j < places.size(); ++j)
      if (places[i] == places[j])
        Fail(where + " names an anchor place twice");
  return places;
}

Json WriteAnchors(const std::vector<AnchorPlace> &places) {
  Json list = Json::array();
  for (AnchorPlace place : places)
    for (const auto &[known, text] : kAnchorNames)
      if (known == place)
        list.push_back(text);
  return list;
}

void Check(bool condition, const std::string &message) {
  if (!condition)
    Fail(message);
}

} // namespace

// The two titles and at least one choice block must be given, since their fallbacks fail the tests
// below. Members with unknown names are ignored, so a misspelt optional key acts like an absent
// one.
LayoutSpec ParseLayout(std::string_view jsonText) {
  Json root;
  try {
    root = Json::parse(jsonText);
  } catch (const Json::parse_error &error) {
    Fail(std::string("not valid JSON: ") + error.what());
  }
  Check(root.is_object(), "the description must be a JSON object");

  LayoutSpec layout;
  layout.name = Get<std::string>(root, "name", "", "custom");
  const Json &page = Member(root, "page");
  layout.widthMm = Get<double>(page, "width_mm", "page", 210.0);
  layout.heightMm = Get<double>(page, "height_mm", "page", 297.0);
  layout.dpi = Get<int>(page, "dpi", "page", 200);
  Check(layout.widthMm >= 100 && layout.widthMm <= 600, "page.width_mm must be 100 to 600");
  Check(layout.heightMm >= 100 && layout.heightMm <= 600, "page.height_mm must be 100 to 600");
  Check(layout.dpi >= 72 && layout.dpi <= 600, "page.dpi must be 72 to 600");
  layout.redPrint = Get<bool>(root, "red_print", "", false);

  const Json &anchors = Member(root, "anchors");
  // A side that is not given gets all four corners. That default goes through ReadAnchors like a
  // given list, so its names must be in kAnchorNames.
  layout.frontAnchors = ReadAnchors(
      anchors.value("front", Json::array({"top-left", "top-right", "bottom-left", "bottom-right"})),
      "anchors.front");
  layout.backAnchors = ReadAnchors(
      anchors.value("back", Json::array({"top-left", "top-right", "bottom-left", "bottom-right"})),
      "anchors.back");
  layout.anchorInsetMm = Get<double>(anchors, "inset_mm", "anchors", 8.0);
  Check(layout.anchorInsetMm >= 1 && layout.anchorInsetMm <= 15,
        "anchors.inset_mm must be 1 to 15");

  const Json &title = Member(root, "title");
  layout.frontTitle = Get<std::string>(title, "front", "title", "");
  layout.backTitle = Get<std::string>(title, "back", "title", "");
  layout.titleType = Get<int>(title, "type", "title", 2);
  // Passing the field itself as the fallback keeps the value LayoutSpec starts with, so this
  // default is not repeated here.
  layout.titleSizeMm = Get<double>(title, "size_mm", "title", layout.titleSizeMm);
  layout.boldTitle = Get<bool>(title, "bold", "title", layout.boldTitle);
  Check(layout.titleSizeMm >= 3 && layout.titleSizeMm <= 8, "title.size_mm must be 3 to 8");
  // A missing title arrives as an empty string, so this test catches an absent key as well as an
  // empty text.
  Check(!layout.frontTitle.empty() && !layout.backTitle.empty(),
        "title.front and title.back must both be given");
  Check(layout.titleType == 1 || layout.titleType == 2, "title.type must be 1 or 2");

  const Json &exam = Member(root, "exam_number");
  const std::string kind = Get<std::string>(exam, "kind", "exam_number", "code128");
  bool knownKind = false;
  for (const auto &[value, text] : kExamNumberNames) {
    if (kind == text) {
      layout.examNumber = value;
      knownKind = true;
    }
  }
  Check(knownKind, "exam_number.kind must be code128, qr or grid");
  layout.examDigits = Get<int>(exam, "digits", "exam_number", 9);
  Check(layout.examDigits >= 4 && layout.examDigits <= 14, "exam_number.digits must be 4 to 14");
  layout.examPrefix = Get<std::string>(exam, "prefix", "exam_number", "");
  // size() counts bytes, which equal characters here because only ASCII passes the test: "AB-12"
  // is accepted and "ab12" is not.
  Check(layout.examPrefix.size() <= 8 &&
            std::all_of(layout.examPrefix.begin(), layout.examPrefix.end(),
                        [](char c) {
                          return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
                        }),
        "exam_number.prefix must be at most 8 capital letters, digits or '-'");
  Check(layout.examPrefix.empty() || layout.examNumber != ExamNumberKind::Grid,
        "exam_number.prefix needs a printed label (code128 or qr)");
  layout.examGroupGapMm = Get<double>(exam, "group_gap_mm", "exam_number", 0.0);
  layout.examGroupSize = Get<int>(exam, "group_size", "exam_number", layout.examGroupSize);
  Check(layout.examGroupGapMm >= 0 && layout.examGroupGapMm <= 5,
        "exam_number.group_gap_mm must be 0 to 5");
  // The digits are read and tested first because they bound the group size. With 8 digits a
  // group_size of 8 passes and 9 fails, even when the gap is 0.
  Check(layout.examGroupSize >= 1 && layout.examGroupSize <= layout.examDigits,
        "exam_number.group_size must be 1 to the digits");

  const Json &choices = Member(root, "choices");
  // Member returns an empty object for a missing section, and that fails the array test.
  Check(choices.is_array() && !choices.empty(), "choices must be a non-empty array");
  int total = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const std::string where = "choices[" + std::to_string(i) + "]";
    ChoiceSpec spec;
    // The fallback of 0 makes a missing count fail the range test below, while a missing options
    // member becomes 4 and passes.
    spec.questions = Get<int>(choices[i], "questions", where, 0);
    spec.options = Get<int>(choices[i], "options", where, 4);
    const std::string direction = Get<std::string>(choices[i], "direction", where, "row");
    Check(direction == "row" || direction == "column", where + ".direction must be row or column");
    spec.direction = direction == "row" ? Direction::Row : Direction::Column;
    const std::string page = Get<std::string>(choices[i], "page", where, "flow");
    Check(page == "flow" || page == "back", where + ".page must be flow or back");
    spec.startsOnBack = page == "back";
    Check(spec.questions >= 1, where + ".questions must be at least 1");
    Check(spec.options >= 2 && spec.options <= 8, where + ".options must be 2 to 8");
    total += spec.questions;
    layout.choices.push_back(spec);
  }
  Check(total <= 400, "at most 400 choice questions");

  const Json &boxes = Member(root, "boxes");
  layout.absent = Get<bool>(boxes, "absent", "boxes", true);
  layout.offder = Get<bool>(boxes, "offder", "boxes", true);
  layout.volume = Get<bool>(boxes, "volume", "boxes", false);
  layout.courses = Get<std::vector<std::string>>(boxes, "courses", "boxes", {});
  layout.course = Get<std::string>(boxes, "course", "boxes", "");
  Check(layout.courses.size() <= 9, "boxes.courses holds at most 9 courses");

  const Json &electives = Member(root, "electives");
  // A missing section is an empty object, which passes by being empty and makes the loop run zero
  // times; an object with members or a plain number is refused.
  Check(electives.is_array() || electives.empty(), "electives must be an array");
  for (std::size_t i = 0; i < electives.size(); ++i) {
    const std::string where = "electives[" + std::to_string(i) + "]";
    ElectiveSpec spec;
    spec.group = Get<std::string>(electives[i], "group", where, "");
    spec.questions = Get<std::vector<int>>(electives[i], "questions", where, {});
    // The length is in UTF-8 bytes: a common Chinese character takes 3, so at most 5 of them fit
    // in 16.
    Check(!spec.group.empty() && spec.group.size() <= 16, where + ".group must be 1 to 16 bytes");
    Check(spec.questions.size() >= 2 && spec.questions.size() <= 6,
          where + ".questions must list 2 to 6 questions");
    layout.electives.push_back(spec);
  }

  const Json &bubbles = Member(root, "bubbles");
  // Each fallback below is the field's present value, so a description without a bubbles section
  // leaves the spec at its defaults, the state for which LayoutToJson writes no such section.
  BubbleSpec &bubble = layout.bubbles;
  bubble.widthMm = Get<double>(bubbles, "width_mm", "bubbles", bubble.widthMm);
  bubble.heightMm = Get<double>(bubbles, "height_mm", "bubbles", bubble.heightMm);
  bubble.round = Get<bool>(bubbles, "round", "bubbles", bubble.round);
  bubble.printGrey = Get<int>(bubbles, "print_grey", "bubbles", bubble.printGrey);
  bubble.writeInsAsBubbles =
      Get<bool>(bubbles, "write_ins_as_bubbles", "bubbles", bubble.writeInsAsBubbles);
  bubble.writeInsOffPitch =
      Get<double>(bubbles, "write_ins_off_pitch", "bubbles", bubble.writeInsOffPitch);
  Check(bubble.widthMm >= 2 && bubble.widthMm <= 8, "bubbles.width_mm must be 2 to 8");
  Check(bubble.heightMm >= 2 && bubble.heightMm <= 6, "bubbles.height_mm must be 2 to 6");
  Check(bubble.writeInsOffPitch >= 0 && bubble.writeInsOffPitch <= 1,
        "bubbles.write_ins_off_pitch must be 0 to 1");
  Check(bubble.printGrey >= -1 && bubble.printGrey <= 200,
        "bubbles.print_grey must be 0 to 200, or -1 for the page's ink");
  return layout;
}

// Writes a description in the form ParseLayout reads. The ordered JSON type keeps members in the
// order they are added here, so the same layout gives the same text each time.
std::string LayoutToJson(const LayoutSpec &layout) {
  Json root;
  root["name"] = layout.name;
  root["page"] = {
      {"width_mm", layout.widthMm}, {"height_mm", layout.heightMm}, {"dpi", layout.dpi}};
  root["red_print"] = layout.redPrint;
  root["anchors"] = {{"front", WriteAnchors(layout.frontAnchors)},
                     {"back", WriteAnchors(layout.backAnchors)},
                     {"inset_mm", layout.anchorInsetMm}};
  root["title"] = {
      {"front", layout.frontTitle}, {"back", layout.backTitle}, {"type", layout.titleType}};
  // ParseLayout fills in the same default when the member is absent, so nothing is lost. Comparing
  // doubles exactly works because an untouched size is the very same value.
  if (layout.titleSizeMm != LayoutSpec().titleSizeMm)
    root["title"]["size_mm"] = layout.titleSizeMm;
  if (layout.boldTitle)
    root["title"]["bold"] = true;
  std::string kind;
  for (const auto &[value, text] : kExamNumberNames)
    if (value == layout.examNumber)
      kind = text;
  root["exam_number"] = {{"kind", kind}, {"digits", layout.examDigits}};
  if (!layout.examPrefix.empty())
    root["exam_number"]["prefix"] = layout.examPrefix;
  // The group size goes out only together with a gap above 0; with no gap it is left out and reads
  // back as LayoutSpec's default.
  if (layout.examGroupGapMm > 0) {
    root["exam_number"]["group_gap_mm"] = layout.examGroupGapMm;
    root["exam_number"]["group_size"] = layout.examGroupSize;
  }
  Json choices = Json::array();
  for (const ChoiceSpec &spec : layout.choices) {
    choices.push_back({{"questions", spec.questions},
                       {"options", spec.options},
                       {"direction", spec.direction == Direction::Row ? "row" : "column"}});
    // A block without this member reads back as "flow", which leaves startsOnBack false.
    if (spec.startsOnBack)
      choices.back()["page"] = "back";
  }
  root["choices"] = choices;
  root["boxes"] = {{"absent", layout.absent},
                   {"offder", layout.offder},
                   {"volume", layout.volume},
                   {"courses", layout.courses},
                   {"course", layout.course}};
  Json electives = Json::array();
  for (const ElectiveSpec &spec : layout.electives)
    electives.push_back({{"group", spec.group}, {"questions", spec.questions}});
  root["electives"] = electives;
  // Only a layout that prints its bubbles otherwise says how; the others read as they always did.
  if (!(layout.bubbles == BubbleSpec()))
    root["bubbles"] = {{"width_mm", layout.bubbles.widthMm},
                       {"height_mm", layout.bubbles.heightMm},
                       {"round", layout.bubbles.round},
                       {"print_grey", layout.bubbles.printGrey},
                       {"write_ins_as_bubbles", layout.bubbles.writeInsAsBubbles}};
  // Must follow the assignment above, which replaces the whole bubbles object; operator[] here
  // adds one member to it, or creates the object if it is absent.
  if (layout.bubbles.writeInsOffPitch > 0)
    root["bubbles"]["write_ins_off_pitch"] = layout.bubbles.writeInsOffPitch;
  return root.dump(2) + "\n";
}

} // namespace sheetgen
