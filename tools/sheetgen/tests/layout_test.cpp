/*
 * Checks how layout descriptions are read, written and turned into page geometry, without drawing
 * anything. Most tests take a builtin layout, change a few members, send it through LayoutToJson
 * and ParseLayout or straight to PlaceLayout, and measure the boxes that come out. Tests of the
 * reader start from the small description in MinimalLayout, and the refusal test patches it one
 * member at a time. Bad descriptions and layouts that don't fit must both end in
 * std::invalid_argument.
 */
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sheetgen/layout.h"
#include "sheetgen/sheet_template.h"

namespace sheetgen {
namespace {

using Json = nlohmann::json;

// Every box the template names, with what it is, for checking that it lies on its page.
std::vector<std::pair<std::string, TemplateRect>> PlacedBoxes(const PageGeometry &page) {
  std::vector<std::pair<std::string, TemplateRect>> boxes;
  for (const TemplateRect &anchor : page.anchors)
    boxes.emplace_back("anchor", anchor);
  boxes.emplace_back("title", page.titleRect);
  // An all-zero rectangle stands for a page without a number area, so it is left out rather than
  // checked as a box.
  if (!page.examNumberRect.IsZero())
    boxes.emplace_back("exam number", page.examNumberRect);
  for (const NumberColumn &column : page.numberColumns)
    for (const TemplateRect &cell : column.cells)
      boxes.emplace_back("number cell", cell);
  for (const ChoiceQuestion &question : page.questions) {
    const std::string name = "question " + std::to_string(question.index);
    boxes.emplace_back(name + " area", question.area);
    boxes.emplace_back(name + " number", question.number);
    for (const TemplateRect &option : question.options)
      boxes.emplace_back(name + " option", option);
  }
  for (const IsolatedBox &box : page.boxes)
    boxes.emplace_back("box " + box.name, box.rect);
  for (const TemplateRect &frame : page.frames)
    boxes.emplace_back("frame", frame);
  for (const TemplateRect &box : page.writeIns)
    boxes.emplace_back("write-in", box);
  return boxes;
}

TEST(Layout, EveryBuiltinLayoutSurvivesItsDescriptionAndFitsItsPages) {
  for (const std::string &name : BuiltinLayoutNames()) {
    SCOPED_TRACE(name);
    const LayoutSpec layout = *BuiltinLayout(name);
    // The text is compared after a second trip through the parser, so a member that is written but
    // not read back, or the reverse, shows up unless it holds its default.
    const std::string text = LayoutToJson(layout);
    EXPECT_EQ(LayoutToJson(ParseLayout(text)), text);
    const SheetTemplate sheet = PlaceLayout(layout);
    for (int p = 0; p < 2; ++p) {
      const PageGeometry &page = sheet.pages[p];
      // Fatal, because no box can lie on a page without a size and each one would fail in turn.
      ASSERT_GT(page.width, 0);
      ASSERT_GT(page.height, 0);
      // Box edges are inclusive, so right and bottom must stay below the page size: on a page 1000
      // pixels wide the last allowed right edge is 999.
      for (const auto &[what, box] : PlacedBoxes(page))
        EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.left <= box.right &&
                    box.top <= box.bottom && box.right < page.width && box.bottom < page.height)
            << "page " << p << ", " << what << ": [" << box.left << ", " << box.top << ", "
            << box.right << ", " << box.bottom << "] on " << page.width << " x " << page.height;
    }
  }
  EXPECT_FALSE(BuiltinLayout("a5-nothing").has_value());
  const LayoutSpec same = *BuiltinLayout("a4-200-same-title");
  EXPECT_EQ(same.backTitle, same.frontTitle) << "its back repeats the front's title";
}

TEST(Layout, PlacesQuestionsInOrderAndOverflowsToTheBack) {
  LayoutSpec layout = *BuiltinLayout("a4-150");
  // A single run of 120 questions, more than the front holds, so the placement has to carry on
  // overleaf.
  layout.choices = {{120, 5, Direction::Row}};
  const SheetTemplate sheet = PlaceLayout(layout);
  const auto &front = sheet.pages[0].questions;
  const auto &back = sheet.pages[1].questions;
  ASSERT_FALSE(front.empty());
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(front.size() + back.size(), 120u);
  // The numbering runs on across the page break: if the front ends at question 70, the back starts
  // at 71.
  EXPECT_EQ(back.front().index, front.back().index + 1);
  for (const ChoiceQuestion &question : front)
    EXPECT_EQ(question.options.size(), 5u);
}

TEST(Layout, StartsARunOnTheBackRightUnderItsTitle) {
  // Going through the description also proves that the start on the back is written and read.
  const LayoutSpec layout = ParseLayout(LayoutToJson(*BuiltinLayout("a4-200-back")));
  ASSERT_EQ(layout.choices.size(), 2u);
  EXPECT_TRUE(layout.choices[1].startsOnBack);
  const SheetTemplate sheet = PlaceLayout(layout);
  const auto &front = sheet.pages[0].questions;
  const auto &back = sheet.pages[1].questions;
  // 65 and 15 are the sizes of the two runs, so the back's first question is number 66. The sizes
  // are fatal checks because front() and back() need a question to look at.
  ASSERT_EQ(front.size(), 65u);
  ASSERT_EQ(back.size(), 15u);
  EXPECT_EQ(back.front().index, 66);
  // The first blocks sit under the title with no caption between: less than a line apart.
  const int gap = back.front().area.top - sheet.pages[1].titleRect.bottom;
  EXPECT_GT(gap, 0);
  EXPECT_LT(gap, MmToPx(4.0, layout.dpi));
  // One shared top edge means all 15 questions stand side by side in a single row.
  for (const ChoiceQuestion &question : back)
    EXPECT_EQ(question.area.top, back.front().area.top) << question.index;
}

// A small valid description that leaves many members out. It returns a fresh value each time, so a
// test can change its copy freely.
Json MinimalLayout() {
  return Json::parse(R"({
    "page": {"width_mm": 210, "height_mm": 297, "dpi": 150},
    "anchors": {"front": ["top-left", "bottom-right"], "back": ["top-right"]},
    "title": {"front": "Front title", "back": "Back title"},
    "exam_number": {"kind": "qr", "digits": 8},
    "choices": [{"questions": 10, "options": 4, "direction": "column"}]
  })");
}

TEST(Layout, ReadsADescriptionWithDefaults) {
  const LayoutSpec layout = ParseLayout(MinimalLayout().dump());
  EXPECT_EQ(layout.dpi, 150);
  EXPECT_EQ(layout.examNumber, ExamNumberKind::QrCode);
  ASSERT_EQ(layout.frontAnchors.size(), 2u);
  EXPECT_EQ(layout.frontAnchors[1], AnchorPlace::BottomRight);
  EXPECT_EQ(layout.choices[0].direction, Direction::Column);
  // These last two members are not in the description, so their values come from the reader's
  // defaults.
  EXPECT_TRUE(layout.absent);
  EXPECT_EQ(layout.titleType, 2);
}

// Write-ins close above a grid: one pitch and the share of it above the 0 row, centre to centre,
// a little larger than a cell, inside the grid's area; the description keeps the share.
TEST(Layout, WriteInsCloseAboveTheGridSitTheShareOfAPitchOffIt) {
  for (const double share : {0.04, 0.1, 0.16, 0.6}) {
    SCOPED_TRACE(share);
    LayoutSpec layout = *BuiltinLayout("a4-200");
    layout.bubbles.writeInsOffPitch = share;
    // Compared exactly: the JSON text must carry enough digits to give back the same double.
    EXPECT_EQ(ParseLayout(LayoutToJson(layout)).bubbles.writeInsOffPitch, share);
    const SheetTemplate sheet = PlaceLayout(layout);
    const PageGeometry &page = sheet.pages[0];
    // One write-in per grid column; fatal because the loop uses the same index for both lists.
    ASSERT_EQ(page.writeIns.size(), page.numberColumns.size());
    for (std::size_t c = 0; c < page.writeIns.size(); ++c) {
      const TemplateRect &writeIn = page.writeIns[c];
      const TemplateRect &zero = page.numberColumns[c].cells[0];
      const TemplateRect &one = page.numberColumns[c].cells[1];
      const double pitch = one.top - zero.top;
      // The distance between the two centres. With the 0 cell at 100 to 120 and the write-in at 60
      // to 80 it is (220 - 140) / 2 = 40.
      const double step = (zero.top + zero.bottom - writeIn.top - writeIn.bottom) / 2.0;
      // With a pitch of 40 and a share of 0.1 the step should be 44; the 1.5 allows for edges
      // rounded to whole pixels.
      EXPECT_NEAR(step, pitch * (1 + share), 1.5);
      EXPECT_NEAR(writeIn.Height(), zero.Height() * 1.12, 1.5);
      EXPECT_NEAR(writeIn.Width(), zero.Width() * 1.05, 1.5);
      EXPECT_TRUE(writeIn.top > page.examNumberRect.top && writeIn.left > page.examNumberRect.left);
    }
  }
}

// A grid in groups of columns: the step between groups is the pitch and the gap, within a group
// the pitch; the description keeps both.
TEST(Layout, AGridInGroupsLeavesTheGapBetweenGroups) {
  LayoutSpec layout = *BuiltinLayout("a4-200");
  layout.examGroupGapMm = 2.0;
  layout.examGroupSize = 3;
  const LayoutSpec read = ParseLayout(LayoutToJson(layout));
  EXPECT_EQ(read.examGroupGapMm, 2.0);
  EXPECT_EQ(read.examGroupSize, 3);
  const SheetTemplate sheet = PlaceLayout(layout);
  const auto &columns = sheet.pages[0].numberColumns;
  ASSERT_EQ(columns.size(), 8u);
  // Columns 0 and 1 are in the same group of three, so their distance is the plain pitch without
  // the gap.
  const double pitch = columns[1].cells[0].left - columns[0].cells[0].left;
  // Millimetres to pixels without rounding: 2 mm at 200 dpi are about 15.7.
  const double gap = 2.0 * layout.dpi / 25.4;
  // Eight columns in threes give groups of 3, 3 and 2, so the wider steps lead to columns 3 and 6.
  for (std::size_t c = 1; c < columns.size(); ++c)
    EXPECT_NEAR(columns[c].cells[0].left - columns[c - 1].cells[0].left,
                c % 3 == 0 ? pitch + gap : pitch, 1.0)
        << "column " << c;
}

TEST(Layout, RefusesBadDescriptionsNamingTheMember) {
  struct Case {
    const char *patch; // JSON merge patch over the minimal layout
    const char *expected;
  };
  // A merge patch changes single members of an object but replaces an array whole, so a patch to
  // choices must give the complete run. The second string has to appear in the error message.
  const Case cases[] = {
      {R"({"page": {"dpi": 20}})", "page.dpi"},
      {R"({"anchors": {"front": ["top-left", "nowhere"]}})", "nowhere"},
      {R"({"anchors": {"back": []}})", "anchors.back"},
      {R"({"anchors": {"front": ["top-left", "top-left"]}})", "twice"},
      {R"({"exam_number": {"kind": "pdf417"}})", "exam_number.kind"},
      {R"({"choices": [{"questions": 5, "direction": "diagonal"}]})", "choices[0].direction"},
      {R"({"choices": [{"questions": "many"}]})", "choices[0].questions"},
      {R"({"choices": []})", "choices"},
      {R"({"choices": [{"questions": 5, "page": "left"}]})", "choices[0].page"},
      {R"({"electives": [{"group": "1", "questions": [3]}]})", "electives[0].questions"},
      {R"({"bubbles": {"write_ins_off_pitch": 1.5}})", "bubbles.write_ins_off_pitch"},
      {R"({"title": {"size_mm": 12}})", "title.size_mm"},
      {R"({"exam_number": {"prefix": "ks26h-"}})", "exam_number.prefix"},
      {R"({"exam_number": {"prefix": "KS26H-00000"}})", "exam_number.prefix"},
      {R"({"exam_number": {"kind": "grid", "prefix": "KS"}})", "exam_number.prefix"},
      {R"({"exam_number": {"kind": "grid", "group_gap_mm": 9}})", "exam_number.group_gap_mm"},
      {R"({"exam_number": {"kind": "grid", "group_size": 0}})", "exam_number.group_size"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.patch);
    // Each case patches a new copy, so no fault carries over into the next case.
    Json layout = MinimalLayout();
    layout.merge_patch(Json::parse(c.patch));
    // Caught by hand because the message matters as well as the type. An exception of another type
    // leaves the test body and fails it.
    try {
      ParseLayout(layout.dump());
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
  // Text that is not JSON, and JSON that is not an object, must give the same exception type as a
  // bad member, not the JSON library's own.
  EXPECT_THROW(ParseLayout("{not json"), std::invalid_argument);
  EXPECT_THROW(ParseLayout("[1, 2]"), std::invalid_argument);
}

TEST(Layout, RefusesLayoutsThatDoNotFit) {
  LayoutSpec tooMany = *BuiltinLayout("a4-300");
  // 400 questions of eight options are too many for the two pages together; overflow to the back
  // must not hide that.
  tooMany.choices = {{400, 8, Direction::Column}};
  EXPECT_THROW(PlaceLayout(tooMany), std::invalid_argument);

  LayoutSpec longTitle = *BuiltinLayout("a4-150");
  longTitle.frontTitle = std::string(200, 'W');
  EXPECT_THROW(PlaceLayout(longTitle), std::invalid_argument);
}

} // namespace
} // namespace sheetgen
