// The exam and course selection: filling the combos, merging split courses, asking before
// a change, the exam list's hand-over, what each page kind remembers, and loads that
// overlap or fail.
#include "pages_fixture.h"

#include <content/contentprogress.h>
#include <content/contentstatist.h>
#include <content/coursemerge.h>
#include <content/result/contentpattern.h>
#include <content/result/contentquantity.h>
#include <content/result/contentrescan.h>
#include <windowmessages.h>

#include <win/desktop.h>

using namespace pagetest;

namespace {

// Gives each test two exams of two courses, put into the fake server before a page exists. Tests
// adjust these rows in place before opening a page, since opening it starts the exam load at once.
// A course made without a template id gets "t" plus its own id, so c4 has tc4.
class Selection : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    server.exams = {Exam("e1", "期中考试"), Exam("e2", "期末考试")};
    server.courses["e1"] = {Course("c1", "语文"), Course("c2", "数学")};
    server.courses["e2"] = {Course("c3", "英语"), Course("c4", "物理")};
  }
};

} // namespace

TEST_F(Selection, ExamsAndCoursesFillTheCombosAndAChosenCourseSetsTheIds) {
  server.exams[0].hasSplit = true;
  server.exams[0].teachMode = 10;
  server.exams[1].teachMode = 3;
  server.courses["e2"][1].artCategory = 2;
  auto *page = Open<ContentPattern>();
  Settle();
  // The vector holds one entry per exam request, so this checks both the skip value and that
  // opening the page asked once.
  EXPECT_EQ(server.examSkips, std::vector<int>{1});
  ASSERT_EQ(Texts(page->m_pComboExam), (std::vector<std::string>{"期中考试", "期末考试"}));
  DuiLib::CControlUI *first = page->m_pComboExam->GetItemAt(0);
  EXPECT_EQ(first->GetUserData(), "e1");
  EXPECT_EQ(first->GetToolTip(), "期中考试");
  EXPECT_EQ(first->GetTag(), 1u) << "the tag carries the exam's split flag";
  // e2 has teach mode 3 and stays out of the map; e1, the split exam, is entered with its mode 10
  // as text.
  EXPECT_EQ(g_mapExamFlag, (std::map<std::string, std::string>{{"e1", "10"}}));
  EXPECT_EQ(page->m_pComboExam->GetCurSel(), -1) << "nothing remembered, nothing chosen";
  EXPECT_EQ(page->m_pComboCourse->GetCount(), 0);

  Pick(page->m_pComboExam, 1);
  EXPECT_EQ(page->m_strExamId, "e2");
  ASSERT_EQ(server.courseRequests.size(), 1u);
  // The 3 is the list kind expected for PAGE_PATTERN in the next test, not e2's teach mode, which
  // happens to be 3 as well.
  EXPECT_EQ(server.courseRequests[0], (std::pair<std::string, int>{"e2", 3}));
  EXPECT_EQ(Texts(page->m_pComboCourse), (std::vector<std::string>{"英语", "物理"}));
  EXPECT_EQ(page->courseListsLoaded, 1);

  Pick(page->m_pComboCourse, 1);
  EXPECT_EQ(page->m_strCourseId, "c4");
  EXPECT_EQ(page->m_strTemplateId, "tc4");
  EXPECT_EQ(page->selectedCategories, std::vector<int>{2});
}

TEST_F(Selection, EachPageKindAsksForItsOwnCourseList) {
  struct Case {
    int pageId;
    int skip;
    int kind;
  };
  // Each row gives the page, the skip value of its exam request and the kind in its first course
  // request. PAGE_TEMPLATE and PAGE_ANSWER share kind 1 but differ in the skip.
  const Case cases[] = {{PAGE_TEMPLATE, 1, 1}, {PAGE_ANSWER, 0, 1},  {PAGE_PATTERN, 1, 3},
                        {PAGE_QUANTITY, 1, 3}, {PAGE_RESCAN, 1, 2},  {PAGE_EXCEPT, 0, 0},
                        {PAGE_PROGRESS, 0, 0}, {PAGE_STATIST, 0, 0}, {PAGE_PRINT, 1, 0},
                        {PAGE_LOCAL, 1, 0}};
  for (const Case &c : cases) {
    // The server's records run on across pages; without clearing, index 0 would still be the
    // previous page's request.
    server.examSkips.clear();
    server.courseRequests.clear();
    ContentBase *page = host->OpenPage(c.pageId);
    Settle();
    // The pages come back as ContentBase, so the combo is looked up by its control name instead of
    // through a member of the concrete page.
    auto *combo = dynamic_cast<DuiLib::CComboUI *>(page->FindSubControl("ComboExam"));
    ASSERT_NE(combo, nullptr) << c.pageId;
    Pick(combo, 0);
    EXPECT_EQ(server.examSkips, std::vector<int>{c.skip}) << c.pageId;
    ASSERT_FALSE(server.courseRequests.empty()) << c.pageId;
    EXPECT_EQ(server.courseRequests[0].second, c.kind) << c.pageId;
    // Only the paper-scan pages ask again, for the course's counts and question types.
    const bool scanPage = c.pageId == PAGE_PATTERN || c.pageId == PAGE_QUANTITY;
    // Index 0 is the request that fills the combo. A second request on any other page fails here,
    // and on the two scan pages it must be of kind 0.
    for (std::size_t i = 1; i < server.courseRequests.size(); ++i) {
      EXPECT_TRUE(scanPage) << c.pageId;
      EXPECT_EQ(server.courseRequests[i].second, 0) << c.pageId;
    }
    host->ClosePage();
  }
}

TEST_F(Selection, SplitPartsOfACourseBecomeOneItemWithJoinedIdsAndSummedCounts) {
  // The parts share the name before the bracket and the platform id p9. The category-2 part is
  // built and passed first, so the order c1:c2 has to come from artCategory and not from the input
  // order.
  _EXAM_SUBJECT second = Course("c2", "理综(理)", "t2");
  second.hasSplit = false;
  second.artCategory = 2;
  second.platformCourseId = "p9";
  second.scanCount = 5;
  second.rescanCount = 1;
  _EXAM_SUBJECT first = Course("c1", "理综(文)", "t1");
  first.hasSplit = false;
  first.artCategory = 1;
  first.platformCourseId = "p9";
  first.scanCount = 7;
  first.rescanCount = 2;
  _EXAM_SUBJECT whole = Course("c5", "语文");

  // The joined entry takes the place of the part met first, index 0, and the whole course follows
  // at 1. Counts add up: 7 + 5 = 12 scanned, 2 + 1 = 3 to rescan; categories 1 and 2 give 3.
  std::vector<_EXAM_SUBJECT> entries = MergeCourseParts({second, whole, first});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].courseName, "理综");
  EXPECT_EQ(entries[0].courseId, "c1:c2") << "the art-category-1 part comes first";
  EXPECT_EQ(entries[0].paperTemplateId, "t1:t2");
  EXPECT_EQ(entries[0].artCategory, 3);
  EXPECT_EQ(entries[0].scanCount, 12);
  EXPECT_EQ(entries[0].rescanCount, 3);
  EXPECT_EQ(entries[1].courseId, "c5");

  // In the combo: the summed rescan count in the text, joined ids in the user data.
  server.courses["e1"] = {second, first};
  auto *page = Open<ContentRescan>();
  Settle();
  Pick(page->m_pComboExam, 0);
  ASSERT_EQ(Texts(page->m_pComboCourse), std::vector<std::string>{"理综(3)"});
  // The user data is the course ids, a bar, then the template ids. The colon joins the parts on
  // each side, so both halves list them in the same order.
  EXPECT_EQ(page->m_pComboCourse->GetItemAt(0)->GetUserData(), "c1:c2|t1:t2");
  EXPECT_EQ(page->m_pComboCourse->GetItemAt(0)->GetTag(), 3u);
}

TEST_F(Selection, ARescanCountShowsInTheTextButNotInTheChosenId) {
  server.courses["e1"] = {Course("c1", "语文"), Course("c2", "数学")};
  server.courses["e1"][1].rescanCount = 3;
  auto *page = Open<ContentRescan>();
  Settle();
  Pick(page->m_pComboExam, 0);
  ASSERT_EQ(Texts(page->m_pComboCourse), (std::vector<std::string>{"语文", "数学(3)"}));
  Pick(page->m_pComboCourse, 1);
  EXPECT_EQ(page->m_strCourseId, "c2");
}

TEST_F(Selection, AFailedExamLoadKeepsTheOldItemsAndOneBusyPairSurroundsEachLoad) {
  auto *page = Open<ContentProgress>();
  Settle();
  // Each entry is the WPARAM of one busy message: 1 when the load starts, 0 when it ends. A nested
  // or repeated load would add entries.
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0}));
  server.examResult = -1;
  server.examMessage = "服务器繁忙";
  host->busy.clear();
  // Loads again on a page that already has its items. The combo may be emptied only once an answer
  // has succeeded, or this failure would leave it blank.
  page->LoadExams(0);
  Settle();
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0}));
  EXPECT_EQ(Texts(page->m_pComboExam), (std::vector<std::string>{"期中考试", "期末考试"}));
  EXPECT_EQ(page->m_strMessage, "服务器繁忙");
  EXPECT_TRUE(kit->MessageBoxes().empty()) << "a failed load is not shown";
}

TEST_F(Selection, AChangeAsksFirstAndOnlyYesGoesThrough) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    // Taken before the page opens, so the check below covers opening as well as the first choice.
    // In the second round the page starts with e1, remembered from the first.
    const size_t before = kit->MessageBoxes().size();
    auto *page = Open<ContentPattern>();
    Settle();
    Pick(page->m_pComboExam, 0);
    EXPECT_EQ(kit->MessageBoxes().size(), before) << "the first choice asks nothing";
    // The paper-scan page asks only while its list holds rows.
    dynamic_cast<DuiLib::CListUI *>(page->FindSubControl("ListResult"))
        ->Add(new DuiLib::CListTextElementUI);
    // Drops the request made by the first choice, so an empty list in the No branch proves that
    // the refused change asked for nothing.
    server.courseRequests.clear();
    // The answer is queued before the pick because the box comes up while the pick is being
    // handled.
    kit->AnswerMessageBoxes({answer});
    const size_t boxes = kit->MessageBoxes().size();

    Pick(page->m_pComboExam, 1);
    ASSERT_EQ(kit->MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(kit->MessageBoxes().back().text, "是否清除当前内容？");
    EXPECT_EQ(kit->MessageBoxes().back().caption, "询问");
    // The mask strips the icon and default-button bits and leaves the button set to compare.
    EXPECT_EQ(kit->MessageBoxes().back().type & MB_TYPEMASK, MB_YESNO);
    if (answer == IDYES) {
      EXPECT_EQ(page->m_pComboExam->GetCurSel(), 1);
      EXPECT_EQ(page->m_strExamId, "e2");
      EXPECT_EQ(Texts(page->m_pComboCourse), (std::vector<std::string>{"英语", "物理"}));
    } else {
      // The combo has already moved to item 1 when the question appears, so a No has to put it
      // back to 0 to agree with m_strExamId.
      EXPECT_EQ(page->m_pComboExam->GetCurSel(), 0);
      EXPECT_EQ(page->m_strExamId, "e1");
      EXPECT_TRUE(server.courseRequests.empty());
    }
    host->ClosePage();
  }
}

TEST_F(Selection, TheExamListsHandOverWinsOnceThenThePageKindRemembers) {
  // Slot 0 hands over the exam and slot 1 the course. Both must be set before the page opens, as
  // its first load uses them and empties them.
  g_strChosenIds[0] = "e2";
  g_strChosenIds[1] = "c4";
  auto *page = Open<ContentStatist>();
  Settle();
  EXPECT_EQ(Current(page->m_pComboExam), "期末考试");
  EXPECT_EQ(Current(page->m_pComboCourse), "物理");
  EXPECT_EQ(page->m_strCourseId, "c4");
  EXPECT_TRUE(g_strChosenIds[0].empty());
  EXPECT_TRUE(g_strChosenIds[1].empty());

  Pick(page->m_pComboCourse, 0);
  host->ClosePage();
  EXPECT_EQ(g_strLastExamStatist, "e2");
  // The exam is remembered by its id alone, the course as id and template id joined by a bar, like
  // the combo's user data.
  EXPECT_EQ(g_strLastCourseStatist, "c3|tc3");

  page = Open<ContentStatist>();
  Settle();
  EXPECT_EQ(Current(page->m_pComboExam), "期末考试");
  EXPECT_EQ(Current(page->m_pComboCourse), "英语");
}

TEST_F(Selection, RememberedChoicesStayApartPerPageKind) {
  auto *pattern = Open<ContentPattern>();
  Settle();
  Pick(pattern->m_pComboExam, 0);
  Pick(pattern->m_pComboCourse, 1);
  host->ClosePage();

  auto *quantity = Open<ContentQuantity>();
  Settle();
  EXPECT_EQ(quantity->m_pComboExam->GetCurSel(), -1) << "the paper-scan page's choice is its own";
  Pick(quantity->m_pComboExam, 1);
  Pick(quantity->m_pComboCourse, 0);
  host->ClosePage();

  auto *progress = Open<ContentProgress>(); // remembers its own, even when nothing is chosen
  Settle();
  host->ClosePage();

  // Read after all three pages have closed, so a page writing into another kind's variables would
  // show. The choices differ, e1 with c2 against e2 with c3, for the same reason.
  EXPECT_EQ(g_strLastExamPattern, "e1");
  EXPECT_EQ(g_strLastCoursePattern, "c2|tc2");
  EXPECT_EQ(g_strLastExamQuantity, "e2");
  EXPECT_EQ(g_strLastCourseQuantity, "c3|tc3");
  EXPECT_EQ(g_strLastExamProgress, "");
  EXPECT_TRUE(g_strLastExamRescan.empty() && g_strLastExamTemplate.empty());

  pattern = Open<ContentPattern>();
  Settle();
  EXPECT_EQ(Current(pattern->m_pComboExam), "期中考试");
  EXPECT_EQ(Current(pattern->m_pComboCourse), "数学");
  (void)progress;
}

TEST_F(Selection, ALaunchCourseIdMatchesOnlyTheWholeIdOnThePaperScanPage) {
  // 112 contains 12 and stands first in the list, so a substring or suffix match would choose 语文.
  server.courses["e1"] = {Course("112", "语文"), Course("12", "数学")};
  g_strLastExamPattern = "e1";
  // A bare id without the template part; once the course is found it is rewritten in full as
  // 12|t12.
  g_strLastCoursePattern = "12";

  auto *statist = Open<ContentStatist>();
  Settle();
  Pick(statist->m_pComboExam, 0);
  EXPECT_EQ(g_strLastCoursePattern, "12") << "another page kind leaves it alone";
  host->ClosePage();

  auto *pattern = Open<ContentPattern>();
  Settle();
  EXPECT_EQ(g_strLastCoursePattern, "12|t12");
  EXPECT_EQ(Current(pattern->m_pComboCourse), "数学");
}

TEST_F(Selection, AnOvertakenCourseLoadNeverRefillsTheCombo) {
  auto *page = Open<ContentProgress>(); // asks nothing before a change
  Settle();
  host->busy.clear();
  server.Hold("e1");
  // Selected directly instead of through Pick, because the answer for e1 is held back and the next
  // change has to come while that load is still open.
  page->m_pComboExam->SelectItem(0, false);
  kit->PumpUntilIdle();
  page->m_pComboExam->SelectItem(1, false); // e2 answers at once
  PumpUntil([&] { return page->m_pComboCourse->GetCount() > 0; });
  EXPECT_EQ(Texts(page->m_pComboCourse), (std::vector<std::string>{"英语", "物理"}));
  // Two loads overlapped, yet one pair is sent: the busy state begins with e1 and ends with e2,
  // not 1, 1, 0, 0.
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0}));

  server.Release("e1");
  Settle();
  // The late answer for e1 must be dropped; otherwise its courses would stand under exam e2. It
  // does not count as a loaded list either.
  EXPECT_EQ(Texts(page->m_pComboCourse), (std::vector<std::string>{"英语", "物理"}));
  EXPECT_EQ(page->courseListsLoaded, 1);
  EXPECT_EQ(page->m_strExamId, "e2");
}
