// The template text must be what the template editor writes and the recognition library
// reads: page keys, member names and shapes, and every rectangle inside its page.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sheetgen/layout.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/template_json.h"

namespace sheetgen {
namespace {

using Json = nlohmann::json;

// The library's rectangle check: inside the page, right and bottom may equal the size.
void ExpectRectOnPage(const Json &rect, int width, int height, int elements = 4) {
  // A failed ASSERT returns from this helper only, so the calling test carries on; here it stops
  // the index reads below from running on a value of the wrong shape.
  ASSERT_TRUE(rect.is_array());
  ASSERT_EQ(rect.size(), static_cast<std::size_t>(elements)) << rect;
  for (const Json &value : rect)
    ASSERT_TRUE(value.is_number_integer()) << rect;
  // Elements are left, top, right, bottom in that order; a fifth one, when the caller asks for it,
  // is only checked to be an integer.
  const int left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
  EXPECT_GE(left, 0) << rect;
  EXPECT_GE(top, 0) << rect;
  EXPECT_LE(right, width) << rect;
  EXPECT_LE(bottom, height) << rect;
  // Both edges count as part of the rectangle, hence the + 1: left 5 and right 5 is one pixel wide
  // and fails, left 5 and right 6 passes.
  EXPECT_GT(right - left + 1, 1) << rect;
  EXPECT_GT(bottom - top + 1, 1) << rect;
}

// The parameter is a built-in layout name, so each layout gets its own run of the checks.
class TemplateJsonTest : public testing::TestWithParam<std::string> {};

TEST_P(TemplateJsonTest, WritesTheStoredTemplateFormat) {
  const SheetTemplate sheet = PlaceLayout(*BuiltinLayout(GetParam()));
  const std::string text = TemplateToJson(sheet);
  ASSERT_EQ(text.back(), '\n');
  // The first newline must also be the last character, which rules out line breaks anywhere inside
  // the JSON.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "compact, one line";
  const Json pages = Json::parse(text);
  ASSERT_TRUE(pages.is_array());
  ASSERT_EQ(pages.size(), 2u);

  for (int side = 0; side < 2; ++side) {
    // Adds the side to each failure message in this iteration, including those raised inside
    // ExpectRectOnPage, which does not know the page.
    SCOPED_TRACE(side == 0 ? "front" : "back");
    const Json &page = pages[side];
    const int width = sheet.pages[side].width;
    const int height = sheet.pages[side].height;
    // In hex these are 0x10001 and 0x10002: the low half is the side counted from 1, and the high
    // half is 1 here but 2 for the volume B pages in the test below.
    EXPECT_EQ(page["pagenum"], side == 0 ? 65537 : 65538);
    EXPECT_EQ(page["rotation"], 0);
    for (const char *flag : {"isSingle", "iscolor", "iscolorScan", "isRotate", "noanchor"})
      EXPECT_TRUE(page[flag].is_boolean()) << flag;
    EXPECT_EQ(page["iscolor"], sheet.layout.redPrint);

    // Anchors: {"points": [rect...], "index": page number}.
    ASSERT_TRUE(page["anchors"].is_object());
    EXPECT_EQ(page["anchors"]["index"], side + 1);
    const Json &points = page["anchors"]["points"];
    ASSERT_GE(points.size(), 1u);
    ASSERT_LE(points.size(), 4u);
    for (const Json &point : points) {
      ExpectRectOnPage(point, width, height);
      // The anchor search never takes a contour under 10 pixels.
      EXPECT_GE(int(point[2]) - int(point[0]), 10);
      EXPECT_GE(int(point[3]) - int(point[1]), 10);
    }

    // Only the front identifies the side and carries the exam number.
    EXPECT_EQ(page.contains("pageID"), side == 0);
    EXPECT_EQ(page.contains("barcode"), side == 0);

    // Optional members are looked up with contains() first, because operator[] on a const Json
    // must not be given a missing key.
    if (page.contains("choice")) {
      // Starts again on each page. Indexes must be at least 1 and strictly rising, but gaps are
      // allowed: 1, 2, 5 passes and 1, 1 fails.
      int previousIndex = 0;
      for (const Json &question : page["choice"]) {
        EXPECT_EQ(question["type"], 0);
        const int direction = question["direction"];
        EXPECT_TRUE(direction == 0 || direction == 1);
        EXPECT_GT(int(question["index"]), previousIndex);
        previousIndex = question["index"];
        ExpectRectOnPage(question["area"], width, height);
        ExpectRectOnPage(question["number"], width, height);
        const Json &options = question["options"];
        ASSERT_GE(options.size(), 4u);
        ASSERT_LE(options.size(), 5u);
        for (std::size_t j = 0; j < options.size(); ++j) {
          ExpectRectOnPage(options[j], width, height, 5);
          EXPECT_EQ(options[j][4], 0);
          // Inside the question's area, sorted along its direction.
          EXPECT_GE(options[j][0], question["area"][0]);
          EXPECT_LE(options[j][3], question["area"][3]);
          if (j > 0) {
            // Direction 0 compares this option's left with the previous right, direction 1 its top
            // with the previous bottom. After [10, 20, 30, 40, 0] the next option needs left 31 or
            // more for direction 0, or top 41 or more for direction 1.
            EXPECT_GT(options[j][direction == 0 ? 0 : 1], options[j - 1][direction == 0 ? 2 : 3]);
          }
        }
      }
    }
    for (const char *single : {"absent", "offder", "volumn"}) {
      if (page.contains(single)) {
        ExpectRectOnPage(page[single]["rect"], width, height);
      }
    }
    if (page.contains("volumn")) {
      EXPECT_EQ(page["volumn"]["name"], "A");
    }
    if (page.contains("course")) {
      ASSERT_TRUE(page["course"]["rect"].is_array());
      EXPECT_EQ(page["course"]["rect"].size(), 1u) << "only the course's own box";
      for (const Json &rect : page["course"]["rect"])
        ExpectRectOnPage(rect, width, height);
      EXPECT_EQ(page["course"]["id"], sheet.layout.course);
    }
    if (page.contains("option")) {
      // Groups, and the questions within them, must keep the order of the layout, since both are
      // matched by position.
      ASSERT_EQ(page["option"].size(), sheet.layout.electives.size());
      for (std::size_t g = 0; g < sheet.layout.electives.size(); ++g) {
        const Json &group = page["option"][g];
        EXPECT_EQ(group["group"], sheet.layout.electives[g].group);
        ASSERT_EQ(group["items"].size(), sheet.layout.electives[g].questions.size());
        for (std::size_t i = 0; i < group["items"].size(); ++i) {
          // The index is a JSON string here, unlike the numeric one under "choice": question 5
          // must be written as "5", and a number 5 would not compare equal.
          EXPECT_EQ(group["items"][i]["index"],
                    std::to_string(sheet.layout.electives[g].questions[i]));
          ExpectRectOnPage(group["items"][i]["rect"], width, height);
        }
      }
    }
  }

  const Json &front = pages[0];
  ExpectRectOnPage(front["pageID"]["rect"], sheet.pages[0].width, sheet.pages[0].height);
  EXPECT_EQ(front["pageID"]["type"], sheet.layout.titleType);
  // The OCR text is compared with its blanks removed.
  const std::string content = front["pageID"]["content"];
  EXPECT_EQ(content.find(' '), std::string::npos);
  EXPECT_FALSE(content.empty());

  const Json &barcode = front["barcode"];
  ExpectRectOnPage(barcode["rect"], sheet.pages[0].width, sheet.pages[0].height);
  // The layout's kind of exam number decides the type code, and only the grid case goes on to
  // check the "number" columns.
  switch (sheet.layout.examNumber) {
  case ExamNumberKind::Code128:
    EXPECT_EQ(barcode["type"], 1);
    EXPECT_FALSE(barcode.contains("number"));
    break;
  case ExamNumberKind::QrCode:
    EXPECT_EQ(barcode["type"], 2);
    break;
  case ExamNumberKind::Grid: {
    EXPECT_EQ(barcode["type"], 3);
    const Json &columns = barcode["number"];
    // One column for each digit of the exam number, each holding ten boxes stacked without
    // overlap; the column index counts from 1.
    ASSERT_EQ(columns.size(), static_cast<std::size_t>(sheet.layout.examDigits));
    for (std::size_t c = 0; c < columns.size(); ++c) {
      EXPECT_EQ(columns[c]["index"], c + 1);
      ASSERT_EQ(columns[c]["items"].size(), 10u);
      for (std::size_t d = 0; d < 10; ++d) {
        ExpectRectOnPage(columns[c]["items"][d], sheet.pages[0].width, sheet.pages[0].height, 5);
        if (d > 0) {
          EXPECT_GT(columns[c]["items"][d][1], columns[c]["items"][d - 1][3]) << "top to bottom";
        }
      }
    }
    break;
  }
  }
}

TEST(TwoVolumeTemplate, RepeatsTheFrontAndBackAsVolumeBWithTheVolumeBoxRenamed) {
  const SheetTemplate sheet = PlaceLayout(*BuiltinLayout("a4-200"));
  const Json one = Json::parse(TemplateToJson(sheet));
  const std::string text = TwoVolumeTemplateJson(sheet);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "compact, one line";
  const Json two = Json::parse(text);
  ASSERT_EQ(two.size(), 4u);
  EXPECT_EQ(two[0], one[0]);
  EXPECT_EQ(two[1], one[1]);
  for (int side = 0; side < 2; ++side) {
    // Works on a copy of the one-volume page, so comparing whole pages shows up a difference in
    // any member other than the two changed here.
    Json expected = one[side];
    expected["pagenum"] = side == 0 ? 0x20001 : 0x20002;
    if (expected.contains("volumn"))
      expected["volumn"]["name"] = "B";
    EXPECT_EQ(two[2 + side], expected) << side;
  }
  // Makes sure the rename was really exercised: without a volume box on the front, the condition
  // in the loop would skip it and the test could still pass.
  ASSERT_TRUE(two[2].contains("volumn"));
}

INSTANTIATE_TEST_SUITE_P(BuiltinLayouts, TemplateJsonTest, testing::ValuesIn(BuiltinLayoutNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           // Test names may hold only letters, digits and underscores, so "a4-200"
                           // becomes "a4_200". Names must also stay unique, so two layouts must
                           // not differ only in '-' against '_'.
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '-')
                               c = '_';
                           return name;
                         });

} // namespace
} // namespace sheetgen
