// A batch scanned for real: the page loads a generated course from devserver, a folder
// source feeds generated sheets, the recognition library reads them, and the rows show
// what the generator put on the sheets.
#include "scanbatch_fixture.h"

using namespace scanbatchtest;

TEST_F(ScanBatchTest, RowsShowTheGeneratedExamineesAndAnUnreadSheetIsRed) {
  const GeneratedCourse &course = Generated();
  OpenCourse();
  std::vector<std::array<cv::Mat, 2>> sheets;
  for (const auto &sheet : course.sheets)
    sheets.push_back(sheet.scans);
  const cv::Mat white(400, 300, CV_8UC3, cv::Scalar(255, 255, 255));
  sheets.push_back({white, white});
  Feed(sheets);
  ScanAll(sheets.size());
  EXPECT_TRUE(BoxesShown().empty()) << BoxesShown().front();
  EXPECT_EQ(rows->m_nScanState, 2);

  std::map<std::string, Row> byNumber;
  std::vector<Row> unread;
  for (const Row &row : Rows()) {
    if (row.paper && !row.paper->answer.examNo.empty())
      byNumber.emplace(row.paper->answer.examNo, row);
    else
      unread.push_back(row);
  }
  int n = 0;
  for (const auto &sheet : course.sheets) {
    SCOPED_TRACE(sheet.truth.numberText);
    ++n;
    ASSERT_EQ(byNumber.count(sheet.truth.numberText), 1u) << Describe();
    const Row &row = byNumber.at(sheet.truth.numberText);
    // The examinee is found; the course box is read as the generator marked it.
    std::uint32_t expected = 0;
    for (const auto &page : sheet.truth.pages)
      for (const sheetgen::BoxTruth &box : page.boxes)
        if (box.kind == sheetgen::BoxKind::Course &&
            box.name == sheetgen::BuiltinLayout("a4-200")->course && box.expected != 2)
          expected |= kRecogCourseUnmarked;
    EXPECT_EQ(row.paper->errorMask & (kRecogCourseUnmarked | 0x10 | 0x40), expected);
    EXPECT_EQ(row.colour, RowColour(row.paper->errorMask));
    EXPECT_EQ(row.status, RowStatusText(row.paper->errorMask));
    EXPECT_EQ(row.paper->student.name, "考生" + std::to_string(n));
    EXPECT_EQ(row.paper->student.examRoomNo, kRoom);
    EXPECT_TRUE(fs::exists(row.paper->pagePaths[0])) << row.paper->pagePaths[0];
  }
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0].colour, kRowError);
  ASSERT_NE(unread[0].paper, nullptr);
  EXPECT_NE(unread[0].paper->pageImages[0], nullptr);
  EXPECT_EQ(LabelText("LabelScan"), std::to_string(sheets.size()));

  // A second scan into the batch keeps the first one's cache copies: one of them again,
  // now a duplicate of its first paper.
  const std::size_t cached = PngsIn(rows->m_strTempCacheDir);
  EXPECT_EQ(cached, 2 * sheets.size());
  Feed({course.sheets[0].scans});
  ScanAll(sheets.size() + 1);
  EXPECT_EQ(PngsIn(rows->m_strTempCacheDir), cached + 2);
  std::size_t marked = 0;
  for (const Row &row : Rows())
    if (row.paper && row.paper->answer.examNo == course.sheets[0].truth.numberText) {
      EXPECT_EQ(row.colour, kRowError);
      EXPECT_EQ(row.status, "考号重复");
      ++marked;
    }
  EXPECT_EQ(marked, 2u);
}
