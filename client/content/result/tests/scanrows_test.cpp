// The paper-scan page's rows and papers: colours and order, papers filed by examinee or by
// exam room with placeholder rows, duplicates within the batch, removal, the counters, the
// upload rate and the automatic submit.
#include "scanrows_fixture.h"

#include <globals.h>
#include <windowmessages.h>

#include <win/sync.h>

using namespace scanrowstest;

namespace {

// The tests compare with the list's own constants, so a new shade in rowcolours.h does not break
// them.
constexpr DWORD kWhite = kRowCorrect;
constexpr DWORD kRed = kRowError;
constexpr DWORD kSalmon = kRowException;
constexpr DWORD kYellow = kRowPlaceholder;

// An empty path counts as absent: Paper() starts each page path empty, so a page that was never
// written gives false here.
bool Exists(const std::string &path) { return !path.empty() && fs::exists(path); }

} // namespace

// The lowest set bit that counts decides both results. 0x10 | 0x4000 is red with the text of 0x10.
// 0x100000 alone leaves a row white, yet together with 0x400000 it turns the row salmon and hides
// the text that 0x400000 has by itself.
TEST(RowColours, EachMaskGivesItsColourAndTheTextOfItsLowestKind) {
  const struct {
    std::uint32_t mask;
    DWORD colour;
    const char *text;
  } cases[] = {
      {0, kWhite, ""},
      {0x100000, kWhite, ""},
      {0x300000, kWhite, ""},
      {0x80000000u, kWhite, ""}, // only the delete-after-upload mark
      {0x100040, kRed, "考号重复"},
      {0x10 | 0x4000, kRed, "考号不存在"},
      {0x400000, kRed, "模板异常"},
      {0x800000, kRed, ""},
      {0x20000, kSalmon, "折角异常"},
      {0x4000 | 0x100000, kSalmon, "正面定位点异常"},
      {0x100000 | 0x400000, kSalmon, ""},
  };
  for (const auto &c : cases) {
    // A failing case is then reported with its mask, printed in decimal.
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(RowColour(c.mask), c.colour);
    EXPECT_EQ(RowStatusText(c.mask), c.text);
  }
}

TEST_F(ScanRowsTest, ExamineeModeShowsEachPaperWithItsExamineeAndErrorsOnTop) {
  OpenRows();
  rows->m_nCheckMode = 1;
  _RESULT_NODE *clean = Paper("1001");
  _RESULT_NODE *folded = Paper("1002", 0x20000);
  _RESULT_NODE *stranger = Paper("9999");
  // 0x100000 alone is no error, so this paper must sort among the correct rows although its mask
  // is not zero.
  _RESULT_NODE *status = Paper("1003", 0x100000);
  // Scanned in the order clean, folded, stranger, status. The errors reversed give stranger,
  // folded; the correct ones reversed give status, clean, which is the order expected below. In
  // this mode the result is 0 even for a number that no examinee has.
  for (_RESULT_NODE *node : {clean, folded, stranger, status})
    EXPECT_EQ(Recognise(node), 0);

  const std::vector<Row> shown = Rows();
  ASSERT_EQ(shown.size(), 4u);
  // Errors first, then the correct rows, each newest first; numbered anew.
  EXPECT_EQ(shown[0].paper, stranger);
  EXPECT_EQ(shown[0].colour, kRed);
  EXPECT_EQ(shown[0].status, "考号不存在");
  EXPECT_EQ(shown[1].paper, folded);
  EXPECT_EQ(shown[1].colour, kSalmon);
  EXPECT_EQ(shown[1].status, "折角异常");
  EXPECT_EQ(shown[2].paper, status);
  EXPECT_EQ(shown[2].colour, kWhite);
  EXPECT_EQ(shown[2].status, "");
  EXPECT_EQ(shown[3].paper, clean);
  // The serial follows the position in the list, not the order of scanning: the first paper
  // scanned ends up with 4.
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(shown[i].serial, std::to_string(i + 1));
  EXPECT_EQ(shown[3].name, "1001");

  // The clean paper's row, read directly for the columns that Rows() leaves out.
  auto *row = dynamic_cast<CListTextElementUI *>(rows->m_pListResult->GetItemAt(3));
  EXPECT_EQ(std::string(row->GetText(3)), "张一");
  EXPECT_EQ(std::string(row->GetText(4)), "101");
  EXPECT_EQ(std::string(row->GetText(10)), "高三1班");
  EXPECT_EQ(std::string(row->GetText(0)), "<a>  </a>");
  EXPECT_EQ(std::string(row->GetUserData()), "0");
  EXPECT_EQ(row->GetFixedHeight(), 36);
  // Paper() sets only the number, so the name shows that filing copied the examinee into the node.
  EXPECT_EQ(clean->student.name, "张一");

  // Examinees' papers are written into the batch folder; the stranger keeps its images.
  EXPECT_TRUE(Exists(clean->pagePaths[0])) << clean->pagePaths[0];
  // The examinee's room is a folder level in the path.
  EXPECT_NE(clean->pagePaths[0].find("/101/"), std::string::npos) << clean->pagePaths[0];
  EXPECT_EQ(stranger->answer.notFound, 1);
  EXPECT_TRUE(stranger->pagePaths[0].empty());
  EXPECT_NE(stranger->pageImages[0], nullptr);
  // A paper without an examinee is still held in the result list and counted as a scanned sheet.
  EXPECT_EQ(rows->m_lsResult.size(), 4u);
  EXPECT_EQ(LabelText("LabelScan"), "4");
}

TEST_F(ScanRowsTest, AnUnreadSheetIsShownRedWithItsScannedPages) {
  OpenRows();
  rows->m_nCheckMode = 1;
  _IMAGE_EVENT event = pipelinetest::Sheet(90);
  // Taken before the call, because filing empties the event's page.
  const std::string front = pipelinetest::BytesOf(event.pageImages[0]);
  auto *node = new _RESULT_NODE;
  node->pageImages.assign(2, nullptr);
  node->pagePaths.assign(2, std::string());
  node->pageUrls.assign(2, std::string());
  node->answer.examNo = "1001";
  // A recognition of -1 stands for a sheet that could not be read; the node comes without images
  // and has to get them from the event.
  EXPECT_EQ(Recognise(node, &event, -1), 0);
  // The image is moved, not shared: the event's pointer is null afterwards and the node holds the
  // page, so only one of them can free it.
  EXPECT_EQ(event.pageImages[0], nullptr);
  ASSERT_NE(node->pageImages[0], nullptr);
  EXPECT_EQ(pipelinetest::BytesOf(node->pageImages[0]), front);
  // 1001 is a known examinee, so the mark comes from the failed recognition and not from the
  // lookup of the number.
  EXPECT_EQ(node->errorMask, 0x10u);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].colour, kRed);
}

TEST_F(ScanRowsTest, TwoPapersOfOneNumberAreBothMarkedUntilOneIsDeleted) {
  OpenRows();
  rows->m_nCheckMode = 1;
  _RESULT_NODE *first = Paper("1001");
  _RESULT_NODE *second = Paper("1001");
  // The second paper's scan is in the temp cache: it goes with the paper.
  const fs::path cache = folder / "cache";
  fs::create_directories(cache);
  for (int page = 1; page <= 2; ++page) {
    const std::string path = (cache / ("sheet_" + std::to_string(page) + ".png")).string();
    std::ofstream(path) << "png";
    second->cacheFiles.push_back(path);
  }
  Recognise(first);
  Recognise(second);
  // The first paper was filed with mask 0; the arrival of the second marks it afterwards, so both
  // rows have to be recoloured.
  EXPECT_EQ(first->errorMask, 0x40u);
  EXPECT_EQ(second->errorMask, 0x40u);
  for (const Row &row : Rows()) {
    EXPECT_EQ(row.colour, kRed);
    EXPECT_EQ(row.status, "考号重复");
  }
  // A duplicate's pages get a name of their own.
  EXPECT_NE(first->pagePaths[0], second->pagePaths[0]);
  // Copied now, since the node must not be read once it has been removed.
  const std::vector<std::string> secondFiles = second->pagePaths;

  rows->RemoveResultNode(second, 1, 0);
  Settle();
  // With one paper of 1001 left there is no duplicate any more, so removal has to clear 0x40 on
  // the survivor and repaint its row.
  EXPECT_EQ(first->errorMask, 0u);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].paper, first);
  EXPECT_EQ(Rows()[0].colour, kWhite);
  EXPECT_EQ(Rows()[0].status, "");
  for (const std::string &path : secondFiles)
    EXPECT_FALSE(Exists(path)) << path;
  // Both files listed in cacheFiles are gone, while the folder itself stays.
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_TRUE(Exists(first->pagePaths[0]));
}

TEST_F(ScanRowsTest, ANumberThatIsNoExamineeIsNotSearchedForDuplicates) {
  OpenRows();
  rows->m_nCheckMode = 1;
  _RESULT_NODE *stranger = Paper("9999");
  Recognise(stranger);
  _RESULT_NODE *again = Paper("9999");
  // A non-null start value proves that the call itself writes null when it finds no duplicate.
  _RESULT_NODE *duplicate = reinterpret_cast<_RESULT_NODE *>(1);
  // The check is called directly here, so the test takes the page's mutex as Recognise() does
  // around filing.
  WaitForSingleObject(rows->m_hmData, INFINITE);
  EXPECT_EQ(rows->CheckDuplicateInMemory(again, nullptr, &duplicate), -1);
  ReleaseMutex(rows->m_hmData);
  EXPECT_EQ(duplicate, nullptr);
  // Two papers share 9999, yet each carries only 0x10 and neither gets the duplicate mark 0x40.
  EXPECT_EQ(again->errorMask, 0x10u);
  EXPECT_EQ(stranger->errorMask, 0x10u);
  EXPECT_EQ(again->answer.notFound, 1);
  // This paper was checked but never filed, so the page does not hold it and the test frees it.
  delete again;
}

TEST_F(ScanRowsTest, RoomModeFillsTheRoomAndKeepsTheNewestPaperOfAnExaminee) {
  OpenRows();
  RoomMode();
  _RESULT_NODE *older = Paper("1001");
  // The result tells OnResultNode what to show: 1 for the paper that sets the room and brings in
  // its rows, 0 for a later paper of that room, 2 for an examinee of another room.
  EXPECT_EQ(Recognise(older), 1);
  EXPECT_EQ(rows->m_strRoomNo, "101");
  EXPECT_EQ(rows->m_nRoomTotal, 3);
  // One sheet queued over the three examinees of room 101.
  EXPECT_EQ(LabelText("LabelScan"), "1/3");
  std::vector<Row> shown = Rows();
  ASSERT_EQ(shown.size(), 3u);
  // Placeholders keep the room's order; the examinee's row took the paper and went last.
  EXPECT_EQ(shown[0].examNo, "1002");
  EXPECT_EQ(shown[0].colour, kYellow);
  EXPECT_EQ(shown[0].absent, "<a>设置</a>");
  EXPECT_EQ(shown[0].paper, nullptr);
  EXPECT_EQ(shown[2].paper, older);
  EXPECT_EQ(shown[2].colour, kWhite);

  // The same examinee again: one row with the newer paper (the older one is freed).
  _RESULT_NODE *newer = Paper("1001");
  EXPECT_EQ(Recognise(newer), 0);
  shown = Rows();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].paper, newer);
  EXPECT_EQ(shown[2].colour, kWhite);
  // The map is keyed by exam number, so the newer paper replaces the older one; the pointer in
  // older must not be used from here on.
  EXPECT_EQ(rows->m_mapRoomPapers.size(), 1u);
  EXPECT_EQ(rows->m_mapRoomPapers.at("1001"), newer);
  // Without the repeat check, room papers live in the map alone, and a second paper replaces the
  // first instead of marking both with 0x40.
  EXPECT_TRUE(rows->m_lsResult.empty());
  EXPECT_EQ(newer->errorMask, 0u);

  // Another room's examinee: marked, on a row of its own.
  _RESULT_NODE *visitor = Paper("2001");
  EXPECT_EQ(Recognise(visitor), 2);
  shown = Rows();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].paper, visitor);
  EXPECT_EQ(shown[0].colour, kRed);
  EXPECT_EQ(shown[0].status, "考号未找到");
  // The name starts with "__" instead of being the exam number, which keeps this row apart from
  // the examinees' rows, whose names are their numbers.
  EXPECT_EQ(shown[0].name.rfind("__", 0), 0u) << shown[0].name;
  // The left figure counts sheets, not examinees: older, newer and visitor make 3. The visitor
  // does not raise the room's total.
  EXPECT_EQ(LabelText("LabelScan"), "3/3");

  // Removing papers: the examinee's row is a placeholder again, the visitor's row goes.
  rows->RemoveResultNode(newer, 1, 0);
  rows->RemoveResultNode(visitor, 1, 0);
  Settle();
  shown = Rows();
  ASSERT_EQ(shown.size(), 3u);
  for (const Row &row : shown) {
    EXPECT_EQ(row.colour, kYellow) << row.examNo;
    EXPECT_EQ(row.paper, nullptr) << row.examNo;
    EXPECT_EQ(row.absent, "<a>设置</a>") << row.examNo;
  }
  EXPECT_TRUE(rows->m_mapRoomPapers.empty());
}

TEST_F(ScanRowsTest, ALinkedNumberIsUnlinkedWhenItsRowBecomesAPlaceholderAgain) {
  OpenRows();
  RoomMode();
  Recognise(Paper("1002"));
  _RESULT_NODE *placed = Paper("1001");
  // A scan place turns the number shown in column 2 into a link, while the row's name stays the
  // plain number.
  placed->answer.scanPlace = "A1";
  Recognise(placed);
  CListTextElementUI *row = nullptr;
  // The row is found by its tag, which holds the pointer to its paper.
  for (int i = 0; i < rows->m_pListResult->GetCount(); ++i)
    if (rows->m_pListResult->GetItemAt(i)->GetTag() == reinterpret_cast<UINT_PTR>(placed))
      row = dynamic_cast<CListTextElementUI *>(rows->m_pListResult->GetItemAt(i));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row->GetName()), "1001");
  EXPECT_EQ(std::string(row->GetText(2)), "<a>1001</a>");
  // The row object is reused and not rebuilt, so the pointer found above stays valid for the
  // checks that follow.
  rows->RemoveResultNode(placed, 1, 0);
  EXPECT_EQ(std::string(row->GetText(2)), "1001");
  EXPECT_EQ(row->GetBkColor(), kYellow);
  // Forced, the examinee's row goes too.
  _RESULT_NODE *other = rows->m_mapRoomPapers.at("1002");
  // With a last argument of 1 the row is dropped even though 1002 belongs to the room: three rows
  // become two.
  rows->RemoveResultNode(other, 1, 1);
  EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(ScanRowsTest, WithoutTheRoomsListTheCounterShowsSheetsOverRows) {
  OpenRows();
  RoomMode();
  // Cleared before the first scan, so the room is set without examinees and no placeholders are
  // added.
  rows->m_mapRoomStudents.clear();
  Recognise(Paper("1001"));
  Recognise(Paper("1002"));
  EXPECT_EQ(rows->m_nRoomTotal, 0);
  EXPECT_EQ(Rows().size(), 2u);
  // With a room total of 0 the right figure falls back to the number of rows, here 2. The second
  // argument goes to the upload label.
  rows->ShowProgress(5, 1);
  EXPECT_EQ(LabelText("LabelScan"), "5/2");
  EXPECT_EQ(LabelText("LabelUpload"), "1");
}

TEST_F(ScanRowsTest, RoomModeWithTheRepeatCheckKeepsBothPapersOfAnExaminee) {
  OpenRows();
  RoomMode(true);
  _RESULT_NODE *first = Paper("1001");
  _RESULT_NODE *second = Paper("1001");
  EXPECT_EQ(Recognise(first), 1);
  EXPECT_EQ(Recognise(second), 0);
  EXPECT_EQ(rows->m_lsResult.size(), 2u);
  // Only the duplicate bit is tested, as other bits do not matter here.
  EXPECT_EQ(first->errorMask & 0x40, 0x40u);
  EXPECT_EQ(second->errorMask & 0x40, 0x40u);
  // Collected into the room map, a paper is there only: clearing frees it once.
  rows->RemoveResultNode(second, 1, 0);
  EXPECT_EQ(first->errorMask & 0x40, 0u);
  // AddRoomPaper moves the paper from the result list to the map. Left in both, it would be freed
  // twice by ClearResults.
  EXPECT_EQ(rows->AddRoomPaper(first), 0);
  EXPECT_EQ(rows->m_mapRoomPapers.at("1001"), first);
  EXPECT_TRUE(rows->m_lsResult.empty());
  rows->ClearResults(0, 0);
  EXPECT_TRUE(rows->m_mapRoomPapers.empty());
  EXPECT_TRUE(rows->m_lsResult.empty());
  // Clearing takes the placeholder rows away too, not just those with a paper.
  EXPECT_EQ(Rows().size(), 0u);
}

TEST_F(ScanRowsTest, OnlyPapersScannedToUploadLaterAreNotQueued) {
  OpenRows();
  rows->m_nCheckMode = 1;
  rows->m_bNetwkLocal = 1;
  rows->PrepareLocalFolder();
  // The workers stay away from the queue meanwhile.
  WaitForSingleObject(rows->m_hmData, INFINITE);
  _IMAGE_EVENT later;
  later.keepLocal = true;
  _RESULT_NODE *kept = Paper("1001");
  kept->keepLocal = true;
  // Filed without Recognise(), which would release the mutex in between and let a worker change
  // the count of pending uploads.
  rows->OnImageMatchT(kept, 0, &later);
  EXPECT_EQ(rows->m_nPendingUploads, 0);
  // Written, so its images are let go.
  EXPECT_EQ(kept->pageImages[0], nullptr);
  EXPECT_TRUE(Exists(kept->pagePaths[0]));
  _IMAGE_EVENT now;
  rows->OnImageMatchT(Paper("1002"), 0, &now);
  // The count goes from 0 to 1 for this paper alone, so the one kept for later added nothing.
  EXPECT_EQ(rows->m_nPendingUploads, 1);
  ReleaseMutex(rows->m_hmData);
}

TEST_F(ScanRowsTest, TheAutomaticSubmitFollowsOnlyACleanScan) {
  OpenRows();
  rows->m_nCheckMode = 1;
  rows->m_pCheckAuto->Selected(true);
  rows->m_nScanState = 1;
  Recognise(Paper("1001"));
  // With the scan state at 1 the end of the uploads must not submit, even though the option is
  // selected.
  rows->OnUploadFinished();
  Settle();
  EXPECT_TRUE(rows->uploadClicks.empty());

  rows->m_nScanState = 2;
  rows->OnUploadFinished();
  Settle();
  EXPECT_EQ(rows->uploadClicks, (std::vector<LPARAM>{1}));
  // No call of OnUploadFinished this time: with the state still 2, showing the paper is enough to
  // bring the second click. The probe keeps the clicks, so no real submit runs in between.
  Recognise(Paper("1002"));
  EXPECT_EQ(rows->uploadClicks, (std::vector<LPARAM>{1, 1}));

  // Without the option the commands come back instead.
  rows->m_pCheckAuto->Selected(false);
  // Disabled by hand, so that finding it enabled below proves the page did it.
  Find(page, "ButtonDelete")->SetEnabled(false);
  Recognise(Paper("1003"));
  EXPECT_EQ(rows->uploadClicks.size(), 2u);
  EXPECT_TRUE(Find(page, "ButtonDelete")->IsEnabled());
}

TEST_F(ScanRowsTest, TheRateIsTheWindowsAverageWithItsSignalPicture) {
  OpenRows();
  // The timer message is passed straight to the page, so the test does not wait for real ticks.
  const auto tick = [&] {
    LRESULT result = 0;
    rows->ProcessWindowMessage(host->GetHWND(), WM_TIMER, ContentPattern::kRateTimer, 0, result);
  };
  const auto picture = [&] {
    return std::string(Find<CLabelUI>(page, "LabelKpsView")->GetBkImage());
  };
  rows->m_nRateTicks = 0;
  g_nUploadedBytes = 0;
  tick();
  EXPECT_EQ(LabelText("LabelKps"), "0.0KB/s");
  EXPECT_NE(picture().find("SIGNAL0.png"), std::string::npos) << picture();
  // 10240 bytes over two ticks are 10 KB / 2 = 5.0 KB/s, exactly the lower bound of the second
  // picture.
  g_nUploadedBytes = 2 * 5 * 1024;
  tick();
  EXPECT_EQ(LabelText("LabelKps"), "5.0KB/s");
  EXPECT_NE(picture().find("SIGNAL2.png"), std::string::npos) << picture();
  // The 60th tick starts a new window.
  for (int i = 2; i < 60; ++i)
    tick();
  EXPECT_EQ(rows->m_nRateTicks, 0);
  EXPECT_EQ(g_nUploadedBytes, 0);

  // Each bound belongs to the higher step: 4.9 still gives SIGNAL1 and 5 gives SIGNAL2, and
  // likewise at 20 and 80.
  const struct {
    double rate;
    const char *picture;
  } steps[] = {{4.9, "SIGNAL1"}, {5, "SIGNAL2"},    {19.9, "SIGNAL2"}, {20, "SIGNAL3"},
               {40, "SIGNAL4"},  {79.9, "SIGNAL4"}, {80, "SIGNAL5"}};
  for (const auto &step : steps)
    EXPECT_NE(std::string(SignalImage(step.rate, true)).find(step.picture), std::string::npos)
        << step.rate;
}

TEST_F(ScanRowsTest, TheTemplateEnablesScanningAndTheCourseCountsAreShown) {
  g_strUserRoles = "GLY";
  // The courses are set before the page opens, so that they are there when it asks the server for
  // them.
  server.courses["e-1"] = {pagetest::Course("c-1", "数学"), pagetest::Course("c-2", "数学(二)"),
                           pagetest::Course("c-3", "语文")};
  server.courses["e-1"][0].scanCount = 10;
  server.courses["e-1"][0].totalCount = 40;
  server.courses["e-1"][1].scanCount = 2;
  server.courses["e-1"][1].totalCount = 5;
  server.courses["e-1"][0].hasRelatedAnswerCard = true;
  OpenRows();
  for (const char *name : {"ButtonScan", "ButtonUpload", "ButtonCheckTemplate"})
    EXPECT_TRUE(Find(page, name)->IsEnabled()) << name;
  EXPECT_FALSE(Option("CheckExamNo")->IsSelected());

  Pick(Find<CComboUI>(page, "ComboExam"), 0);
  Pick(Find<CComboUI>(page, "ComboCourse"), 0);
  rows->UpdateDoneAndTotal();
  Settle();
  // Every course whose name holds the chosen one's.
  EXPECT_EQ(LabelText("LabelDoneAndTotal"), "12/45");
  // The template check is offered for a course related to an answer card only.
  EXPECT_TRUE(Find(page, "ButtonCheckTemplate")->IsVisible());
  // The third course was not given hasRelatedAnswerCard, so choosing it has to hide the button
  // again.
  Pick(Find<CComboUI>(page, "ComboCourse"), 2);
  Settle();
  EXPECT_FALSE(Find(page, "ButtonCheckTemplate")->IsVisible());
}
