// Joining glyph rectangles into groups.
#include <vector>

#include <gtest/gtest.h>

#include <quillon/rect_grouping.h>

using namespace quillon;

namespace {

// Runs one grouping from start to end: Init takes the rectangles and the gap, one of the two rules
// joins them, and Export hands out the groups. The second reference number is the height that the
// aligned rule measures bottoms against.
std::vector<RectGroup> Group(const std::vector<TemplateRect> &rects, int gap, bool aligned,
                             int height = 20) {
  RectGrouper grouper;
  const int reference[2] = {100, height};
  grouper.Init(reference, rects, gap);
  if (aligned)
    grouper.GroupAligned();
  else
    grouper.GroupOverlapping();
  std::vector<RectGroup> groups;
  grouper.Export(groups);
  return groups;
}

TEST(RectGroupingTest, GapDecidesWhetherNeighboursJoin) {
  for (const bool aligned : {true, false}) {
    // The gap is the left edge minus the right edge, 20 - 9 = 11, and the limit itself still
    // joins.
    EXPECT_EQ(Group({{0, 0, 9, 9}, {20, 0, 29, 9}}, 11, aligned).size(), 1u) << aligned;
    EXPECT_EQ(Group({{0, 0, 9, 9}, {20, 0, 29, 9}}, 10, aligned).size(), 2u) << aligned;
  }
}

TEST(RectGroupingTest, AlignedRuleWantsBottomsInLine) {
  // Reference height 20: bottoms must differ by less than trunc(20 x 0.6) = 12.
  EXPECT_FALSE(JoinsAligned({0, 0, 9, 30}, {12, 10, 20, 18}, 5, 20));
  EXPECT_TRUE(JoinsAligned({0, 0, 9, 30}, {12, 10, 20, 19}, 5, 20));
  // The pair refused above for its bottoms, 30 - 18 = 12, joins here, because this rule only wants
  // the vertical ranges to overlap.
  EXPECT_TRUE(JoinsOverlapping({0, 0, 9, 30}, {12, 10, 20, 18}, 5));
  EXPECT_FALSE(JoinsOverlapping({0, 0, 9, 9}, {12, 10, 20, 18}, 5)) << "no vertical overlap";
  EXPECT_TRUE(JoinsAligned({0, 0, 50, 50}, {100, 100, 100, 100}, 0, 20) ==
              JoinsOverlapping({0, 0, 50, 50}, {100, 100, 100, 100}, 0));
  // Containment goes before alignment: the bottoms differ by 70, and a reference height of 1
  // allows trunc(0.6) = 0.
  EXPECT_TRUE(JoinsAligned({10, 10, 20, 20}, {0, 0, 90, 90}, 0, 1)) << "the group lies inside";
  EXPECT_TRUE(JoinsOverlapping({0, 0, 90, 90}, {10, 10, 20, 20}, 0)) << "inside the group";
}

TEST(RectGroupingTest, GrowthReachesRectanglesInTheSamePassOrTheNext) {
  // Seed [0..9]; [30..39] is reachable only once [15..24] has joined. Behind it in the list it
  // joins in the same pass, in front of it in the next one: the group is the same.
  for (const auto &rects :
       {std::vector<TemplateRect>{{0, 0, 9, 9}, {15, 0, 24, 9}, {30, 0, 39, 9}},
        std::vector<TemplateRect>{{0, 0, 9, 9}, {30, 0, 39, 9}, {15, 0, 24, 9}}}) {
    // With gap 6 the steps 15 - 9 and 30 - 24 just join, while 30 - 9 = 21 does not. The reach is
    // therefore measured from the grown bounds, not from the seed.
    const std::vector<RectGroup> groups = Group(rects, 6, true);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rcBounds, (TemplateRect{0, 0, 39, 9}));
    EXPECT_EQ(groups[0].vecMembers.size(), 2u) << "the seed is not a member";
  }
  const std::vector<RectGroup> ordered =
      Group({{0, 0, 9, 9}, {15, 0, 24, 9}, {30, 0, 39, 9}}, 6, true);
  EXPECT_EQ(ordered[0].vecMembers[0], (TemplateRect{15, 0, 24, 9})) << "join order";
}

TEST(RectGroupingTest, RecomputedBoundsLeaveTheSeedOut) {
  std::vector<RectGroup> groups =
      Group({{0, 0, 9, 9}, {12, 0, 21, 9}, {100, 50, 109, 59}}, 5, true);
  ASSERT_EQ(groups.size(), 2u);
  // The new bounds are the union of the members alone, so the left edge moves from the seed's 0 to
  // 12. A group without members keeps its old bounds, as there is nothing to unite.
  RecomputeGroupBounds(groups);
  EXPECT_EQ(groups[0].rcBounds, (TemplateRect{12, 0, 21, 9}));
  EXPECT_EQ(groups[1].rcBounds, (TemplateRect{100, 50, 109, 59})) << "a seed alone keeps itself";
  EXPECT_TRUE(Group({}, 5, true).empty());
}

} // namespace
