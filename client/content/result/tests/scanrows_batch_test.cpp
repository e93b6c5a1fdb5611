// A batch scanned for real: the page loads a generated course from devserver, a folder
// source feeds generated sheets, the recognition library reads them, and the rows show
// what the generator put on the sheets.
#include "scanbatch_fixture.h"

#include <future>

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

TEST_F(ScanBatchTest, ACourseListThatComesAfterPapersWereMadeLeavesThemAndTheirExam) {
  OpenCourse();
  // The next course list waits until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  m_server.SetRequestListener([released](const devserver::RecordedRequest &request) {
    if (request.path.find("courses/") != std::string::npos)
      released.wait_for(std::chrono::minutes(5));
  });
  auto *exams = Find<CComboUI>(page, "ComboExam");
  int other = -1;
  for (int i = 0; i < exams->GetCount() && other < 0; ++i)
    if (exams->GetItemAt(i)->GetUserData() != "e-1")
      other = i;
  ASSERT_GE(other, 0);
  exams->SelectItem(other, false);
  kit->PumpUntilIdle();
  // A paper is made under the former exam's course while the list is on its way.
  Recognise(Paper(Generated().sheets[0].truth.numberText));
  ASSERT_EQ(Rows().size(), 1u);
  release.set_value();
  Settle();
  m_server.SetRequestListener({});

  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(rows->m_strExamId, "e-1");
  EXPECT_EQ(std::string(exams->GetItemAt(exams->GetCurSel())->GetUserData()), "e-1");
  EXPECT_EQ(BoxesShown(),
            std::vector<std::string>{"提示: 请先保存或清空当前的扫描数据，再切换考试"});
}

TEST_F(ScanBatchTest, AConfirmedExamChangeEmptiesThePageAndLoadsTheNewExamsCourses) {
  OpenCourse();
  Recognise(Paper(Generated().sheets[0].truth.numberText));
  Recognise(Paper(Generated().sheets[1].truth.numberText));
  ASSERT_EQ(Rows().size(), 2u);

  // No keeps the page as it is.
  PickExamAnswering(page, "e-3", IDNO);
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(rows->m_strExamId, "e-1");

  PickExamAnswering(page, "e-3", IDYES);
  EXPECT_EQ(BoxesShown(),
            (std::vector<std::string>{"询问: 是否清除当前内容？", "询问: 是否清除当前内容？"}));
  EXPECT_EQ(rows->m_strExamId, "e-3");
  EXPECT_EQ(ChosenExam(page), "e-3");
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(rows->HoldsUnsavedBatch());
  // The new exam's courses, and only they.
  ExpectOnlyTheNewExamsCourses(Find<CComboUI>(page, "ComboCourse"));
}
