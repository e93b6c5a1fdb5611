// Label geometry, the size table, the layout presets and the grouping by exam room.
#include <control/labelgeometry.h>
#include <control/printermanager.h>

#include <gtest/gtest.h>

namespace {

// The dots are mm * dpi / 25.4. 50 mm at 203 dpi is 399.6 and gives 400; 12.7 mm at 5 dpi is
// exactly 2.5 and goes to 3, its negative to -3.
TEST(LabelGeometry, MmToDotsRoundsHalfAwayFromZero) {
  struct Case {
    double mm, dpi, dots;
  } cases[] = {{2.0, 203, 16}, {50.0, 203, 400}, {52.0, 203, 416},
               {12.7, 5, 3},   {-12.7, 5, -3},   {0, 203, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(LabelGeometry::MmToDots(c.mm, c.dpi), c.dots) << c.mm << " mm at " << c.dpi;
}

// For eight digits on 400 dots, (400 - 2 * 16) / 79 gives a module of 4, and (400 - 4 * 79) / 2
// puts the code at 42. At 300 dpi on 200 dots the module is 1, although a quiet zone of 16 would
// allow 2: the zone grows with the resolution. There (200 - 79) / 2 = 60.5 rounds to 61.
TEST(LabelGeometry, FitBarcodeCentresDigitsAndMovesOtherTextsTo20) {
  struct Case {
    const char *text;
    int width, dpi, x, module;
  } cases[] = {
      {"12345678", 400, 203, 42, 4}, // quiet zone 16, 79 modules
      {"1234567", 400, 203, 20, 4},  // odd length: 5 symbols, 90 modules
      {"123456789012", 831, 203, 62, 7},
      {"A1234567", 400, 203, 20, 4}, // a letter: x 20, module as computed
      {"12345678", 200, 300, 61, 1},
  };
  for (const Case &c : cases) {
    auto fit = LabelGeometry::FitBarcode(c.text, c.width, c.dpi);
    EXPECT_EQ(fit.x, c.x) << c.text << " on " << c.width;
    EXPECT_EQ(fit.moduleWidth, c.module) << c.text << " on " << c.width;
  }
}

// One manager runs through all the steps, so the order of the rows matters: the second row with
// height 25 expects what height 20 left behind. Class 1 wins over the height: its 40 and 130
// replace the 45 and 135 of height 20.
TEST(LabelLayout, PresetFollowsHeightOrClassAndOtherHeightsKeepTheLastOne) {
  PrinterManager manager;
  struct Step {
    int height, courseClass;
    int p0top, p1left, p3top, p4top, p5left;
  } steps[] = {
      {25, 0, 0, 0, 0, 0, 0}, // the very first job with an unknown height: all at 0,0
      {20, 0, 20, 200, 45, 135, 200},
      {25, 0, 20, 200, 45, 135, 200}, // keeps height 20
      {15, 0, 15, 200, 40, 90, 200},
      {30, 0, 15, 200, 55, 200, 200},
      {20, 1, 15, 200, 40, 130, 200},
      {15, 0x100, 15, 200, 40, 90, 200}, // only the low byte of courseClass counts
  };
  for (const Step &s : steps) {
    ASSERT_EQ(manager.SetLayout(50, s.height, 1, s.courseClass, 2, 2, 2, 2), 0);
    const auto &p = manager.Layout().p;
    EXPECT_EQ(p[0].top, s.p0top) << s.height << "/" << s.courseClass;
    EXPECT_EQ(p[1].left, s.p1left) << s.height << "/" << s.courseClass;
    EXPECT_EQ(p[3].top, s.p3top) << s.height << "/" << s.courseClass;
    EXPECT_EQ(p[4].top, s.p4top) << s.height << "/" << s.courseClass;
    EXPECT_EQ(p[5].left, s.p5left) << s.height << "/" << s.courseClass;
    // The height is stored even when it has no preset and the layout stays as it was.
    EXPECT_EQ(manager.Setting().height, s.height);
  }
  EXPECT_EQ(manager.Layout().p[6].left, 280);
  EXPECT_EQ(manager.Layout().p[6].right, 0);
}

TEST(LabelLayout, SizeNamesForTheSevenSizesOnly) {
  PrinterManager manager;
  const char *name = "unset";
  manager.GetLabelSizeName(0, name);
  EXPECT_STREQ(name, "50mmx20mm 双排");
  manager.GetLabelSizeName(6, name);
  EXPECT_STREQ(name, "科目班级50x20 单排");
  EXPECT_EQ(LabelSizeTable[5].setting.courseClass, 1);
  EXPECT_EQ(LabelSizeTable[4].setting.height, 30);
  for (int index : {7, -1}) {
    // Reset first, so the null checked below is known to come from this call. An index outside the
    // table is answered with 0 and a null name.
    name = "unset";
    EXPECT_EQ(manager.GetLabelSizeName(index, name), 0);
    EXPECT_EQ(name, nullptr) << index;
  }
}

std::vector<_STUDENT_LABEL> LabelsInRooms(std::vector<std::string> rooms) {
  std::vector<_STUDENT_LABEL> labels;
  for (size_t i = 0; i < rooms.size(); ++i) {
    _STUDENT_LABEL label;
    // Numbers the labels by position from 1000 on, so a label can be recognised after grouping:
    // "1003" is the fourth.
    label.examNo = std::to_string(1000 + i);
    label.examRoomNo = rooms[i];
    labels.push_back(label);
  }
  return labels;
}

// Only neighbours are compared, so rooms 01, 01, 02, 02, 01, 01 make three groups. No labels give
// no groups, not one empty group.
TEST(LabelGrouping, FiveOrFewerAreOneGroupFromSixOnEachRoomChangeStartsOne) {
  struct Case {
    std::vector<std::string> rooms;
    std::vector<size_t> groupSizes;
  } cases[] = {
      {{"01", "02", "03", "01", "02"}, {5}},
      {{"01", "01", "01", "02", "02", "02"}, {3, 3}},
      {{"01", "01", "02", "02", "01", "01"}, {2, 2, 2}}, // a room seen again starts anew
      {{}, {}},
  };
  for (const Case &c : cases) {
    auto groups = LabelGeometry::GroupLabels(LabelsInRooms(c.rooms));
    std::vector<size_t> sizes;
    for (const auto &group : groups)
      sizes.push_back(group.size());
    EXPECT_EQ(sizes, c.groupSizes);
  }
  // Labels keep their order.
  auto groups = LabelGeometry::GroupLabels(LabelsInRooms({"01", "01", "01", "02", "02", "02"}));
  EXPECT_EQ(groups[1][0].examNo, "1003");
}

} // namespace
