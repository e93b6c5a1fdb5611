#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sheetgen/layout.h"
#include "sheetgen/sheet_template.h"

namespace sheetgen {
namespace {

using Json = nlohmann::json;

TEST(Layout, EveryBuiltinLayoutSurvivesItsDescriptionAndFitsItsPages) {
  for (const std::string &name : BuiltinLayoutNames()) {
    SCOPED_TRACE(name);
    const LayoutSpec layout = *BuiltinLayout(name);
    const std::string text = LayoutToJson(layout);
    EXPECT_EQ(LayoutToJson(ParseLayout(text)), text);
    EXPECT_NO_THROW(PlaceLayout(layout));
  }
  EXPECT_FALSE(BuiltinLayout("a5-nothing").has_value());
}

TEST(Layout, PlacesQuestionsInOrderAndOverflowsToTheBack) {
  LayoutSpec layout = *BuiltinLayout("a4-150");
  layout.choices = {{120, 5, Direction::Row}};
  const SheetTemplate sheet = PlaceLayout(layout);
  const auto &front = sheet.pages[0].questions;
  const auto &back = sheet.pages[1].questions;
  ASSERT_FALSE(front.empty());
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(front.size() + back.size(), 120u);
  EXPECT_EQ(back.front().index, front.back().index + 1);
  for (const ChoiceQuestion &question : front)
    EXPECT_EQ(question.options.size(), 5u);
}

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
  EXPECT_TRUE(layout.absent);
  EXPECT_EQ(layout.titleType, 2);
}

TEST(Layout, RefusesBadDescriptionsNamingTheMember) {
  struct Case {
    const char *patch; // JSON merge patch over the minimal layout
    const char *expected;
  };
  const Case cases[] = {
      {R"({"page": {"dpi": 20}})", "page.dpi"},
      {R"({"anchors": {"front": ["top-left", "nowhere"]}})", "nowhere"},
      {R"({"anchors": {"back": []}})", "anchors.back"},
      {R"({"anchors": {"front": ["top-left", "top-left"]}})", "twice"},
      {R"({"title": {"back": "Front title"}})", "differ"},
      {R"({"exam_number": {"kind": "pdf417"}})", "exam_number.kind"},
      {R"({"choices": [{"questions": 5, "direction": "diagonal"}]})", "choices[0].direction"},
      {R"({"choices": [{"questions": "many"}]})", "choices[0].questions"},
      {R"({"choices": []})", "choices"},
      {R"({"electives": [{"group": "1", "questions": [3]}]})", "electives[0].questions"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.patch);
    Json layout = MinimalLayout();
    layout.merge_patch(Json::parse(c.patch));
    try {
      ParseLayout(layout.dump());
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(ParseLayout("{not json"), std::invalid_argument);
  EXPECT_THROW(ParseLayout("[1, 2]"), std::invalid_argument);
}

TEST(Layout, RefusesLayoutsThatDoNotFit) {
  LayoutSpec tooMany = *BuiltinLayout("a4-300");
  tooMany.choices = {{400, 8, Direction::Column}};
  EXPECT_THROW(PlaceLayout(tooMany), std::invalid_argument);

  LayoutSpec longTitle = *BuiltinLayout("a4-150");
  longTitle.frontTitle = std::string(200, 'W');
  EXPECT_THROW(PlaceLayout(longTitle), std::invalid_argument);
}

} // namespace
} // namespace sheetgen
