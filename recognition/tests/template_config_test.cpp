// Reading the template text: members, sorting of choices, layout statistics, region checks.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include <quillon/template_config.h>

using namespace quillon;

namespace {

// EXPECT is used because googletest's ASSERT macros need a function returning void. A failed parse
// is reported, but the caller still receives the pages.
std::vector<TemplatePage> Parse(const std::string &text) {
  std::vector<TemplatePage> pages;
  Json::Value config;
  EXPECT_EQ(ParseTemplateConfig(text, pages, config), 0) << text;
  return pages;
}

// The object must parse, because the first page is taken without a check. Moving it out keeps it
// alive after the temporary vector is gone.
TemplatePage ParseOne(const std::string &object) { return std::move(Parse("[" + object + "]")[0]); }

// Reduces boxes to their rectangles so that a whole sorted order can be compared at once.
std::vector<TemplateRect> Boxes(const std::vector<OptionBox> &boxes) {
  std::vector<TemplateRect> rects;
  for (const OptionBox &box : boxes)
    rects.push_back(box.rcBox);
  return rects;
}

// Choice boxes and number cells are given out of order, and both pagevol and volumn are present,
// so this checks sorting and precedence as well as plain reading.
TEST(TemplateConfigTest, ReadsEveryMemberOfAPage) {
  const TemplatePage page = ParseOne(R"({
    "iscolorScan": true, "isRotate": true, "pagevol": "A", "pagenum": 65538, "rotation": 2,
    "noanchor": true,
    "barcode": {"rect": [10, 20, 110.9, 60], "type": 3, "number": [
      {"index": 4, "items": [[0, 50, 9, 59], [0, 10, 9, 19], [0, 30, 9, 39]]}]},
    "anchors": {"index": 7, "points": [[1, 2, 3, 4], [5, 6, 7, 8]]},
    "corners": {"index": 2, "points": [[9, 9, 19, 19]]},
    "volumn": {"name": "B", "rect": [40, 40, 50, 50]},
    "absent": {"rect": [1, 1, 5, 5]},
    "pageID": {"rect": [100, 10, 300, 40], "type": 2, "content": "Maths"},
    "offder": {"rect": [6, 6, 9, 9]},
    "course": {"rect": [[0, 0, 1, 1], [2, 2, 3, 3]]},
    "option": [{"group": "G1", "items": [{"rect": [10, 10, 20, 20]}, {"rect": [30, 10, 40, 20]}]}],
    "subjective": [{"scoreBoxes": []}, {"tfBoxes": [[1, 1, 2, 2]]}],
    "choice": [{"index": 12, "type": 1, "direction": 1,
                "options": [[0, 40, 9, 49, 0.5], [0, 0, 9, 9]]}],
    "secret": "ignored"
  })");
  EXPECT_TRUE(page.m_bColorScan);
  EXPECT_TRUE(page.m_bRotate);
  EXPECT_EQ(page.m_strVolume, "B") << "volumn name wins over pagevol";
  EXPECT_EQ(page.m_nPageNum, 65538);
  EXPECT_EQ(page.m_nRotation, 2);
  EXPECT_TRUE(page.m_bNoAnchor);
  EXPECT_EQ(page.m_rcBarcode, (TemplateRect{10, 20, 110, 60})) << "numbers truncate";
  ASSERT_EQ(page.m_vecNumbers.size(), 1u);
  EXPECT_EQ(page.m_vecNumbers[0].nIndex, 4);
  ASSERT_EQ(page.m_vecNumbers[0].vecCells.size(), 3u);
  EXPECT_EQ(page.m_vecNumbers[0].vecCells[0].rcCell.top, 10) << "cells sorted by top";
  EXPECT_EQ(page.m_vecNumbers[0].vecCells[2].rcCell.top, 50);
  ASSERT_EQ(page.m_vecAnchors.size(), 1u);
  EXPECT_EQ(page.m_vecAnchors[0].nIndex, 7);
  EXPECT_EQ(page.m_vecAnchors[0].vecPoints,
            (std::vector<TemplateRect>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  ASSERT_EQ(page.m_vecCorners.size(), 1u);
  EXPECT_EQ(page.m_rcVolumn, (TemplateRect{40, 40, 50, 50}));
  EXPECT_EQ(page.m_rcAbsent, (TemplateRect{1, 1, 5, 5}));
  EXPECT_EQ(page.m_rcPageId, (TemplateRect{100, 10, 300, 40}));
  EXPECT_TRUE(page.m_bTitleText);
  EXPECT_EQ(page.m_strTitleText, "Maths");
  EXPECT_EQ(page.m_rcOffder, (TemplateRect{6, 6, 9, 9}));
  // Unlike the other members, course holds a list of rectangles under "rect".
  EXPECT_EQ(page.m_vecCourse.size(), 2u);
  ASSERT_EQ(page.m_vecOptionGroups.size(), 1u);
  EXPECT_EQ(page.m_vecOptionGroups[0].strGroup, "G1");
  EXPECT_EQ(page.m_vecOptionGroups[0].vecBoxes.size(), 2u);
  EXPECT_TRUE(page.m_bSubjective);
  ASSERT_EQ(page.m_vecChoice.size(), 1u);
  const OptionGroup &group = page.m_vecChoice[0];
  EXPECT_EQ(group.nIndex, 12);
  ASSERT_EQ(group.vecBoxes.size(), 2u);
  EXPECT_EQ(group.vecBoxes[0].rcBox.top, 0) << "a column group is sorted by top";
  // The optional fifth number moves with its box: the one with 0.5 came first in the text and is
  // second after sorting by top.
  EXPECT_EQ(group.vecBoxes[0].dExtra, 0.0) << "four numbers: no extra";
  EXPECT_EQ(group.vecBoxes[1].dExtra, 0.5);
  EXPECT_EQ(group.vecBoxes[1].nPosition, 1);
  // Each box carries a copy of its group's index and direction, so it can be used without the
  // group.
  EXPECT_EQ(group.vecBoxes[1].nQuestion, 12);
  EXPECT_EQ(group.vecBoxes[1].nDirection, 1);
}

// A null member must behave like a missing one, without throwing or changing the default.
TEST(TemplateConfigTest, AbsentAndNullMembersKeepDefaults) {
  const TemplatePage page = ParseOne(
      R"({"pagevol": null, "pagenum": null, "barcode": {"rect": [1, 2, 3, 4]}, "absent": {},
          "choice": null, "subjective": {"scoreBoxes": [1]}, "anchors": {"points": null}})");
  EXPECT_EQ(page.m_strVolume, "");
  EXPECT_EQ(page.m_nPageNum, 0);
  EXPECT_TRUE(page.m_vecNumbers.empty()) << "type other than 3 reads no number grid";
  EXPECT_TRUE(page.m_rcAbsent.IsZero());
  EXPECT_TRUE(page.m_vecChoice.empty());
  EXPECT_TRUE(page.m_vecOptions.empty());
  EXPECT_EQ(page.m_nGapX, 0);
  EXPECT_EQ(page.m_dSpacingX, 0.0);
  EXPECT_FALSE(page.m_bSubjective) << "subjective as an object is not read";
  // The anchors member itself creates a set, even when its points are null, so code walking the
  // sets must accept an empty one.
  ASSERT_EQ(page.m_vecAnchors.size(), 1u);
  EXPECT_TRUE(page.m_vecAnchors[0].vecPoints.empty());
}

// Title text needs both type 2 and a content member. With either missing, the flag stays false and
// the text stays empty, even if content was given.
TEST(TemplateConfigTest, TitleTypeDecidesTheTitleText) {
  struct Case {
    const char *pageId;
    bool text;
    const char *content;
  } cases[] = {
      {R"({"type": 2, "content": "Physics"})", true, "Physics"},
      {R"({"type": 3, "content": "Physics"})", false, ""},
      {R"({"type": 2})", false, ""},
      {R"({"content": "Physics"})", false, ""},
  };
  for (const Case &c : cases) {
    const TemplatePage page = ParseOne(std::string(R"({"pageID": )") + c.pageId + "}");
    EXPECT_EQ(page.m_bTitleText, c.text) << c.pageId;
    EXPECT_EQ(page.m_strTitleText, c.content) << c.pageId;
  }
}

TEST(TemplateConfigTest, RowGroupsSortRowByRowAndColumnGroupsByTop) {
  // Two rows 30 pixels apart; tops within 8 pixels count as one row.
  const TemplatePage page = ParseOne(R"({"choice": [
    {"index": 1, "direction": 0, "options": [
      [50, 38, 59, 47], [0, 0, 9, 9], [60, 32, 69, 41], [20, 8, 29, 17], [40, 1, 49, 10]]},
    {"index": 2, "direction": 1, "options": [[200, 90, 209, 99], [200, 10, 209, 19]]}]})");
  ASSERT_EQ(page.m_vecChoice.size(), 2u);
  // Tops 0, 8 and 1 form the first row, since a difference of exactly 8 still counts as the same
  // row. Within a row only left decides, so 38 comes before 32 in the second.
  EXPECT_EQ(
      Boxes(page.m_vecChoice[0].vecBoxes),
      (std::vector<TemplateRect>{
          {0, 0, 9, 9}, {20, 8, 29, 17}, {40, 1, 49, 10}, {50, 38, 59, 47}, {60, 32, 69, 41}}));
  for (int j = 0; j < 5; ++j) {
    // Positions are numbered after sorting, so they follow the reading order and not the order in
    // the text.
    EXPECT_EQ(page.m_vecChoice[0].vecBoxes[j].nPosition, j);
    EXPECT_EQ(page.m_vecChoice[0].vecBoxes[j].nGroup, 0);
  }
  EXPECT_EQ(page.m_vecChoice[1].vecBoxes[0].rcBox.top, 10);
  // nGroup is the zero-based place in the choice list, not the group's own index, which is 2 here.
  EXPECT_EQ(page.m_vecChoice[1].vecBoxes[0].nGroup, 1);
  // The flat list collects the boxes of all groups: 5 + 2.
  EXPECT_EQ(page.m_vecOptions.size(), 7u);
}

// The pairwise row rule, applied the slow way the grouping stands for.
std::vector<TemplateRect> InsertionSorted(std::vector<TemplateRect> rects) {
  // This rule is not transitive. Take (left, top) of (20, 0), (10, 8) and (0, 16): each later box
  // beats the one before it by left, yet the first beats the last by top. std::sort requires a
  // consistent order and would have undefined behaviour with it.
  const auto less = [](const TemplateRect &a, const TemplateRect &b) {
    if (std::abs(a.top - b.top) > 8)
      return a.top < b.top;
    return a.left < b.left;
  };
  // Each step compares only neighbours and moves a box towards the front while it is less than its
  // predecessor, so the loop ends even where the rule contradicts itself.
  for (std::size_t i = 1; i < rects.size(); ++i)
    for (std::size_t j = i; j > 0 && less(rects[j], rects[j - 1]); --j)
      std::swap(rects[j], rects[j - 1]);
  return rects;
}

// Tops within a row differ by at most 6, and neighbouring rows by at least 30 - 6 = 24, so the
// limit of 8 separates rows clearly. On such grids the expected order does not depend on the
// shuffle.
TEST(TemplateConfigTest, RowGroupsSortAsThePairwiseRuleOnShuffledGrids) {
  // A fixed seed repeats the same grids on each run, so a failing trial can be reproduced.
  std::mt19937 random(7);
  for (int trial = 0; trial < 20; ++trial) {
    // Rows 30 pixels apart with tops jittered by up to 3; boxes given in a shuffled order.
    std::vector<TemplateRect> rects;
    // Rows cycle through 1..6 and columns through 2..6. As 6 and 5 share no factor, the 20 trials
    // have 20 different shapes.
    const int rows = 1 + trial % 6;
    const int columns = 2 + trial % 5;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        // The cast comes before the subtraction because the generator returns an unsigned value,
        // and 0 - 3 would otherwise wrap to a huge number.
        const int top = 100 + 30 * r + static_cast<int>(random() % 7) - 3;
        const int left = 50 + 25 * c + static_cast<int>(random() % 5) - 2;
        rects.push_back({left, top, left + 15, top + 10});
      }
    std::shuffle(rects.begin(), rects.end(), random);
    std::string options;
    for (const TemplateRect &rect : rects)
      options += (options.empty() ? "[" : ", [") + std::to_string(rect.left) + ", " +
                 std::to_string(rect.top) + ", " + std::to_string(rect.right) + ", " +
                 std::to_string(rect.bottom) + "]";
    const TemplatePage page =
        ParseOne(R"({"choice": [{"index": 1, "direction": 0, "options": [)" + options + "]}]}");
    EXPECT_EQ(Boxes(page.m_vecChoice[0].vecBoxes), InsertionSorted(rects)) << "trial " << trial;
  }
}

TEST(TemplateConfigTest, RowAndColumnMeasures) {
  // Two rows of three boxes, shuffled; row gaps 6, 9 and 6, 7; column gaps 11, 11, 13.
  std::vector<OptionBox> boxes;
  for (const TemplateRect rect : std::vector<TemplateRect>{{15, 21, 26, 30},
                                                           {0, 0, 9, 9},
                                                           {15, 1, 24, 10},
                                                           {33, 2, 42, 11},
                                                           {0, 20, 9, 29},
                                                           {33, 24, 42, 33}}) {
    OptionBox box;
    box.rcBox = rect;
    boxes.push_back(box);
  }
  double mean = 0.0;
  // The call sorts the vector row by row in place, numbers rows and columns, returns the smallest
  // gap and writes the mean through its second argument: (6 + 9 + 6 + 7) / 4 = 7. A gap is the
  // next left minus the previous right, such as 15 - 9 = 6.
  EXPECT_EQ(NumberOptionRows(boxes, mean), 6);
  EXPECT_DOUBLE_EQ(mean, 7.0);
  EXPECT_EQ(boxes[2].rcBox, (TemplateRect{33, 2, 42, 11}));
  EXPECT_EQ(boxes[2].nRow, 0);
  EXPECT_EQ(boxes[2].nColumn, 2);
  // Row 0 fills indices 0 to 2, so index 4 is the middle box of row 1.
  EXPECT_EQ(boxes[4].rcBox, (TemplateRect{15, 21, 26, 30}));
  EXPECT_EQ(boxes[4].nRow, 1);
  EXPECT_EQ(boxes[4].nColumn, 1);

  // This call reorders the same vector by column, so indices taken after the row pass no longer
  // point to the same boxes. The gaps are 20 - 9, 21 - 10 and 24 - 11.
  EXPECT_EQ(MeasureOptionColumns(boxes, mean), 11);
  EXPECT_DOUBLE_EQ(mean, 35 / 3.0);
  EXPECT_EQ(boxes[0].rcBox, (TemplateRect{0, 0, 9, 9})) << "column by column, top to bottom";
  EXPECT_EQ(boxes[1].rcBox, (TemplateRect{0, 20, 9, 29}));
  EXPECT_EQ(boxes[1].nRow, 1) << "row numbers stay";

  std::vector<OptionBox> single(1);
  single[0].rcBox = {0, 0, 9, 9};
  // With no neighbour to measure, both functions return 25535, which callers must not treat as a
  // real distance.
  EXPECT_EQ(NumberOptionRows(single, mean), 25535);
  EXPECT_EQ(MeasureOptionColumns(single, mean), 25535);
}

TEST(TemplateConfigTest, SmallGapsFallBackToTheFirstBoxSize) {
  // Touching boxes: gap 0 in the row, and close enough to form one column.
  const TemplatePage page = ParseOne(
      R"({"choice": [{"index": 1, "direction": 0, "options": [[0, 0, 14, 9], [14, 0, 28, 9]]}]})");
  // The measured gaps are 14 - 14 = 0 across and 0 - 9 = -9 down, so the first box's inclusive
  // size, 15 x 10, takes their place.
  EXPECT_EQ(page.m_nGapX, 15) << "first box's width";
  EXPECT_EQ(page.m_nGapY, 10) << "one column whose boxes overlap: first box's height";
}

// The n gaps are sorted, those at indices n / 3 to 2n / 3 are summed with both ends included, and
// the sum is divided by n / 3 as a real number. For 3, 5, 10 that is indices 1 and 2 over 1.0. For
// two gaps, 1 and 6, it is indices 0 and 1 over 2 / 3, giving 10.5.
TEST(TemplateConfigTest, GapMeanOverTheMiddleThird) {
  struct Case {
    const char *choice;
    double spacing;
  } cases[] = {
      // Three gaps 10, 3, 5: (5 + 10) / 1.0, not their average.
      {R"([{"direction": 0, "options": [[0,0,9,9], [19,0,28,9], [31,0,40,9], [45,0,54,9]]}])",
       15.0},
      // Six gaps 2..7: indices 2, 3, 4 summed (4 + 5 + 6), divided by 2.
      {R"([{"direction": 0, "options": [[0,0,9,9],[11,0,20,9],[23,0,32,9],[36,0,45,9],
                                        [50,0,59,9],[65,0,74,9],[81,0,90,9]]}])",
       7.5},
      // The first group's direction decides: column gaps measured on a row group too.
      {R"([{"direction": 1, "options": [[0,0,9,9],[0,15,9,24]]},
           {"direction": 0, "options": [[100,100,109,109],[200,110,209,119]]}])",
       (6 + 1) / (2 / 3.0)},
      // No group with two boxes: no gap.
      {R"([{"direction": 0, "options": [[0,0,9,9]]}, {"direction": 0, "options": [[50,0,59,9]]}])",
       0.0},
  };
  for (const Case &c : cases) {
    const TemplatePage page = ParseOne(std::string(R"({"choice": )") + c.choice + "}");
    // The page has one spacing figure, stored for both axes, whichever direction was measured.
    EXPECT_DOUBLE_EQ(page.m_dSpacingX, c.spacing) << c.choice;
    EXPECT_DOUBLE_EQ(page.m_dSpacingY, c.spacing) << c.choice;
  }
}

// There are two ways to fail: text that is not JSON returns -1 and leaves both outputs alone,
// while valid JSON with a wrongly typed member throws. Callers have to handle both.
TEST(TemplateConfigTest, TextThatIsNotJsonAndMistypedMembers) {
  std::vector<TemplatePage> pages;
  // A recognisable starting value shows that a failed parse does not overwrite the config.
  Json::Value config = "kept";
  EXPECT_EQ(ParseTemplateConfig("[{", pages, config), -1);
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(config, Json::Value("kept"));
  EXPECT_THROW(ParseTemplateConfig(R"([{"pagenum": "one"}])", pages, config), Json::LogicError);
  EXPECT_THROW(ParseTemplateConfig(R"([{"choice": [{"options": [{"a": 1}]}]}])", pages, config),
               Json::LogicError);
}

TEST(TemplateConfigTest, RectanglesFarOutsideAnyPageStayComparable) {
  const TemplateRect rect = ReadJsonRect(Json::Value(Json::arrayValue));
  EXPECT_TRUE(rect.IsZero());
  Json::Value huge(Json::arrayValue);
  // These doubles do not fit an int, and converting them directly is undefined in C++. They must
  // be limited first, and to less than the full int range, or right minus left would overflow.
  for (double v : {-1e300, 0.0, 1e300, 5.0})
    huge.append(v);
  const TemplateRect far = ReadJsonRect(huge);
  EXPECT_LT(far.left, 0);
  EXPECT_GT(far.Width(), 0) << "no overflow";
}

TEST(TemplateConfigTest, PoolBaseSize) {
  int size[2] = {0, 0};
  ComputePoolBaseSize(4000, 3000, size);
  // Here the first size is 1.3 times its input and the second 1.5 times: 4000 gives 5200, 3000
  // gives 4500.
  EXPECT_EQ(size[0], 5200);
  EXPECT_EQ(size[1], 4500);
}

// An end equal to the page size passes, so 100 is accepted on a page 100 wide and 101 is not. An
// all-zero rectangle counts as unset and is skipped, and corners are not checked at all.
TEST(TemplateConfigTest, RegionCheck) {
  struct Case {
    const char *member;
    int result;
  } cases[] = {
      {R"("anchors": {"points": [[0, 0, 100, 80]]})", 0},
      {R"("anchors": {"points": [[0, 0, 101, 80]]})", -1},
      {R"("anchors": {"points": [[-1, 0, 10, 10]]})", -1},
      {R"("anchors": {"points": [[10, 10, 9, 20]]})", -1},
      {R"("pageID": {"rect": [0, 0, 0, 0]})", 0},
      {R"("pageID": {"rect": [0, 0, 10, 81]})", -1},
      {R"("barcode": {"rect": [50, 50, 40, 60]})", -1},
      {R"("choice": [{"options": [[90, 70, 101, 75]]}])", -1},
      {R"("option": [{"items": [{"rect": [0, -3, 5, 5]}]}])", -1},
      {R"("absent": {"rect": [500, 500, 600, 600]})", -1},
      {R"("corners": {"points": [[500, 500, 600, 600]]})", 0},
  };
  for (const Case &c : cases) {
    std::vector<TemplatePage> pages = Parse(std::string("[{") + c.member + "}]");
    // The text carries no page size, so it has to be set before the check, which compares against
    // it.
    pages[0].m_nWidth = 100;
    pages[0].m_nHeight = 80;
    EXPECT_EQ(ValidateTemplateRects(pages), c.result) << c.member;
  }
}

// The slot follows from pagenum, not from the order in the text: 65537 goes to slot 0 and 65538 to
// slot 1, though the latter is listed first.
TEST(TemplateConfigTest, OptionResultsGoToTheSlotOfTheirSide) {
  std::vector<PaperSlot> slots(2);
  EXPECT_EQ(LoadOptionResults("nope", slots), -1);
  EXPECT_EQ(LoadOptionResults(R"([
      {"pagenum": 65538, "choice": [{"index": 3, "options": [[0,0,9,9],[20,0,29,9]]}]},
      {"pagenum": 65537, "choice": [{"index": 1, "options": [[0,0,9,9]]},
                                    {"index": 2, "options": [[0,20,9,29]]}]}])",
                              slots),
            0);
  EXPECT_EQ(slots[0].vecChoiceGroups.size(), 2u);
  // Each of the two groups has one box, and the slot's flat list joins them.
  EXPECT_EQ(slots[0].vecOptions.size(), 2u);
  ASSERT_EQ(slots[1].vecChoiceGroups.size(), 1u);
  EXPECT_EQ(slots[1].vecChoiceGroups[0].nIndex, 3);
  // Boxes are also numbered within their row while loading, so the second box of the row gets
  // column 1.
  EXPECT_EQ(slots[1].vecOptions[1].nColumn, 1);
}

} // namespace
