// The paper-scan list's links and the result editor: ticking rows, opening a paper, taking a
// corrected paper back and what a refused or abandoned correction leaves.
#include "scansubmit_fixture.h"

#include <content/result/paneleditor.h>

using namespace scansubmittest;

namespace {

// Mask bit handed to LinkedPaper for a paper whose pages are in the wrong order. While it is set,
// the editor shows ButtonReRecog and keeps ButtonModify disabled.
constexpr std::uint32_t kPagesSwapped = 0x2;

// Works through the probe's m_pEditor. The click helper settles before it returns, so the
// expectations after it see the finished outcome.
class EditingTest : public SubmitTest {
public:
  void SetUp() override {
    SubmitTest::SetUp();
    AddPlatformStudents();
  }

  CControlUI *EditorControl(const char *name) { return probe->m_pEditor->FindSubControl(name); }
  void ClickEditor(const char *name) {
    kit->Click(EditorControl(name));
    Settle();
  }
  // The field already holds the paper's own number, so it is emptied first and ends up with the
  // typed digits alone.
  void TypeNumber(const std::string &number) {
    auto *edit = dynamic_cast<CEditUI *>(EditorControl("ResultNumber"));
    edit->SetText("");
    kit->Type(edit, number);
  }
  // Asks the panel itself and not m_pEditRow, so it still answers for the panel after a test has
  // cleared that pointer.
  bool EditorOpen() { return Find(page, "PanelEditor")->IsVisible(); }
};

TEST_F(EditingTest, TheCheckLinkTicksAndUnticksARow) {
  _RESULT_NODE *paper = LinkedPaper("20240001");
  Recognise(paper);
  CListTextElementUI *row = RowOf(paper);
  // The row's user data holds the tick: the first click on link 0 makes it "1", the second makes
  // it "0" again.
  for (const char *expected : {"1", "0"}) {
    ClickRowLink(row, 0);
    EXPECT_EQ(std::string(row->GetUserData()), expected);
  }
  EXPECT_NE(std::string(row->GetBkImage()).find("CTRL_CHECK3_FORE.png"), std::string::npos);
}

TEST_F(EditingTest, PagesInTheWrongOrderMustBeRecognisedAgainFirst) {
  // With mask 0x2 ButtonModify is disabled and ButtonReRecog visible; with 0 it is the other way
  // round. In both rounds the open editor hides the list and disables ButtonDelete.
  for (const std::uint32_t mask : {kPagesSwapped, 0u}) {
    _RESULT_NODE *paper = LinkedPaper("20240001", mask);
    Recognise(paper);
    Open(paper);
    const bool swapped = mask == kPagesSwapped;
    EXPECT_TRUE(EditorOpen());
    EXPECT_FALSE(Find(page, "ListResult")->IsVisible());
    EXPECT_EQ(EditorControl("ButtonModify")->IsEnabled(), !swapped) << mask;
    EXPECT_EQ(EditorControl("ButtonReRecog")->IsVisible(), swapped) << mask;
    EXPECT_FALSE(Find(page, "ButtonDelete")->IsEnabled());
    ClickEditor("ButtonReturn");
    // The next round links a paper with the same number, so this one has to leave the list first.
    rows->RemoveResultNode(paper, 1, 1);
  }
}

TEST_F(EditingTest, ReturnLeavesThePaperAsItWas) {
  _RESULT_NODE *paper = LinkedPaper("20240001");
  Recognise(paper);
  // Taken after recognition, which may set bits of its own, so the comparison below covers the
  // editing alone.
  const std::uint32_t mask = paper->errorMask;
  Open(paper);
  TypeNumber("20240005");
  ClickEditor("ButtonReturn");

  EXPECT_FALSE(EditorOpen());
  EXPECT_TRUE(Find(page, "ListResult")->IsVisible());
  // A null row is what a commit takes for a deleted one, so leaving the editor must not keep the
  // old pointer.
  EXPECT_EQ(probe->m_pEditRow, nullptr);
  EXPECT_EQ(paper->answer.examNo, "20240001");
  EXPECT_EQ(paper->student.examNo, "20240001");
  EXPECT_EQ(paper->errorMask, mask);
  EXPECT_TRUE(Find(page, "ButtonDelete")->IsEnabled());
  EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(EditingTest, ABlankNumberTypedInTakesItsExamineeAndTheRowTurnsWhite) {
  // The course's one school: the editor's school list chooses it by itself.
  probe->m_mapSchools = {{"s-1", "第一中学"}};
  _RESULT_NODE *paper = LinkedPaper("");
  Recognise(paper);
  // The row has to start in the error colour, or the white row at the end would prove nothing.
  ASSERT_EQ(RowOf(paper)->GetBkColor(), kRowError);
  Open(paper);
  TypeNumber("20240005");
  kit->AnswerMessageBoxes({IDOK}); // the platform's match is the examinee
  ClickEditor("ButtonModify");

  EXPECT_FALSE(EditorOpen());
  EXPECT_EQ(paper->answer.examNo, "20240005");
  EXPECT_EQ(paper->student.examNo, "20240005");
  EXPECT_EQ(paper->student.schoolId, "s-1");
  EXPECT_EQ(paper->errorMask, 0u);
  ASSERT_NE(RowOf(paper), nullptr);
  EXPECT_EQ(RowOf(paper)->GetBkColor(), kRowCorrect);
  EXPECT_EQ(std::string(RowOf(paper)->GetText(3)), "考生20240005");
  // The correction keeps the same node in the list, neither dropped nor entered a second time.
  EXPECT_EQ(rows->m_lsResult, std::list<_RESULT_NODE *>{paper});
  EXPECT_TRUE(Find(page, "ButtonDelete")->IsEnabled());
}

TEST_F(EditingTest, ANumberOfAnotherPaperIsRefusedAndBothPapersStay) {
  _RESULT_NODE *first = LinkedPaper("20240001");
  _RESULT_NODE *second = LinkedPaper("20240002");
  Recognise(first);
  Recognise(second);
  Open(second);
  TypeNumber("20240001");
  kit->AnswerMessageBoxes({IDOK});
  ClickEditor("ButtonModify");

  // Only the last box is compared, so a box raised earlier in the commit does not matter here.
  EXPECT_EQ(BoxesShown().back(), "错误: 识别出该考号(20240001)已在列表~");
  EXPECT_TRUE(EditorOpen());
  // The refusal has to come before anything is written: both the recognised number and the matched
  // student keep 20240002.
  EXPECT_EQ(second->answer.examNo, "20240002");
  EXPECT_EQ(second->student.examNo, "20240002");
  EXPECT_NE(RowOf(first), nullptr);
  EXPECT_NE(RowOf(second), nullptr);
  EXPECT_EQ(rows->m_lsResult.size(), 2u);
}

TEST_F(EditingTest, InRoomModeTheCheckSeesThePapersOfTheRoomMap) {
  RoomMode();
  _RESULT_NODE *first = LinkedPaper("20240001");
  _RESULT_NODE *second = LinkedPaper("20240002");
  Recognise(first);
  Recognise(second);
  // Both papers must be in the map before the edit, since the duplicate has to be found there.
  ASSERT_EQ(rows->m_mapRoomPapers.size(), 2u);
  Open(second);
  TypeNumber("20240001");
  kit->AnswerMessageBoxes({IDOK});
  ClickEditor("ButtonModify");

  EXPECT_EQ(BoxesShown().back(), "错误: 识别出该考号(20240001)已在列表~");
  // The map is keyed by exam number, so a commit let through could replace the first paper's entry
  // or move the second one.
  EXPECT_EQ(rows->m_mapRoomPapers.at("20240001"), first);
  EXPECT_EQ(rows->m_mapRoomPapers.at("20240002"), second);
}

TEST_F(EditingTest, ACommitForADeletedRowIsRefused) {
  _RESULT_NODE *paper = LinkedPaper("20240001");
  Recognise(paper);
  Open(paper);
  // Clearing the pointer stands in for a row deleted while its editor is open; the paper itself
  // stays alive.
  probe->m_pEditRow = nullptr;
  ClickEditor("ButtonModify");
  EXPECT_EQ(BoxesShown().back(), "错误: 本条扫描数据已被删除，请返回列表重新扫描！");
  EXPECT_TRUE(EditorOpen());
}

} // namespace
