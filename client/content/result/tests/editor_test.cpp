// The editor panel: its page views (page choice, remembered zoom, turns and the questions
// they raise, outlines), committing the edits with its refusals and mask bits, the two
// answer grids, and the examinee suggestions with their keys.
#include "editor_fixture.h"

#include <imagehelpers.h>

#include <control/controldrawer.h>

#include <win/desktop.h>
#include <win/messages.h>

#include <cstdio>
#include <cstring>

using namespace DuiLib;
using namespace editortest;

namespace {

// The region boxes of a view, by their image rects.
std::vector<RECT> Boxes(ControlPager *view) {
  // A page without a view counts as one without boxes, so a null view gives an empty list. Items
  // that aren't region boxes are passed over.
  std::vector<RECT> boxes;
  for (int i = 0; view && i < view->GetCount(); ++i)
    if (auto *box = dynamic_cast<ControlDrawer *>(view->GetItemAt(i)))
      boxes.push_back(box->GetRect());
  return boxes;
}

// Collects one named cell from each row in list order, so a test can compare both the content and
// the order of the rows.
std::vector<std::string> RowTexts(CListUI *list, const char *name) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->GetCount(); ++i)
    if (auto *row = dynamic_cast<CContainerUI *>(list->GetItemAt(i)))
      texts.push_back(row->FindSubControl(name)->GetText());
  return texts;
}

// The row has to exist and be a container, as the cast is used unchecked; the tests compare the
// rows or fill the list before they call this.
CControlUI *Cell(CListUI *list, int row, const char *name) {
  return dynamic_cast<CContainerUI *>(list->GetItemAt(row))->FindSubControl(name);
}

// ---------------------------------------------------------------------------------------
// Page views

TEST_F(EditorTest, APaperWithOnePageGetsOneViewAndTheSecondPageCannotBeChosen) {
  ShowPages(SolidPage(400, 560));
  ASSERT_EQ(editor->m_pLayoutImage->GetCount(), 1);
  EXPECT_NE(editor->m_pPages[0], nullptr);
  EXPECT_EQ(editor->m_pPages[1], nullptr);
  EXPECT_TRUE(editor->m_pPages[0]->IsVisible());

  // Choosing the missing page changes nothing: page 1 stays visible, and both zoom calls refuse
  // the missing view with -1.
  editor->SelectPage(1);
  kit->PumpUntilIdle();
  EXPECT_TRUE(editor->m_pPages[0]->IsVisible());
  EXPECT_EQ(ZoomText(), "100%");
  EXPECT_EQ(editor->StepZoom(1, true), -1);
  EXPECT_EQ(editor->SetZoom(1, 50), -1);
}

TEST_F(EditorTest, APageThatDoesNotDecodeGetsNoView) {
  // Sixteen bytes of "x" are no image format, while the second block is a real picture. The guard
  // is a temporary, so the block is unlocked again before Show gets it.
  HGLOBAL junk = GlobalAlloc(GHND, 16);
  std::memset(win::GlobalLockGuard(junk).data(), 'x', 16);
  HGLOBAL png = nullptr;
  ASSERT_GT(SaveImageToMemory(SolidPage(200, 300), &png, nullptr, 0), 0);
  HGLOBAL pages[2] = {junk, png};
  // One bad page doesn't make the call fail. The good page keeps its own place, index 1, and
  // doesn't move up to the empty index 0.
  EXPECT_EQ(editor->Show(answers, pages, true, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(pages[0], nullptr); // both taken over
  EXPECT_EQ(pages[1], nullptr);
  EXPECT_EQ(editor->m_pPages[0], nullptr);
  ASSERT_NE(editor->m_pPages[1], nullptr);
  editor->SelectPage(1);
  kit->PumpUntilIdle();
  EXPECT_TRUE(editor->m_pPages[1]->IsVisible());
}

// The view counts zoom in thousandths while the label and the panel's functions use percent, so
// one step out from 1000 gives 900 and "90%".
TEST_F(EditorTest, AZoomIsRememberedPerPageAndAppliedWhenThePageIsChosenOnTheNextPaper) {
  ShowPages(SolidPage(400, 560), SolidPage(400, 560, 0xFFE0E0FF));
  Click("ButtonZoomOut");
  EXPECT_EQ(ZoomText(), "90%");
  EXPECT_EQ(editor->m_pPages[0]->GetZoom(), 900);

  ShowPages(SolidPage(400, 560), SolidPage(400, 560, 0xFFE0E0FF));
  // A new paper starts at full size even though 900 is remembered for page 1. The remembered value
  // is applied only when the page is chosen, as the SelectPage(0) below shows; page 2 has none of
  // its own and stays at 100%.
  EXPECT_EQ(editor->m_pPages[0]->GetZoom(), 1000);
  EXPECT_EQ(ZoomText(), "100%");
  editor->SelectPage(1);
  kit->PumpUntilIdle();
  EXPECT_EQ(ZoomText(), "100%");
  EXPECT_FALSE(editor->m_pPages[0]->IsVisible());
  EXPECT_TRUE(editor->m_pPages[1]->IsVisible());
  editor->SelectPage(0);
  kit->PumpUntilIdle();
  EXPECT_EQ(editor->m_pPages[0]->GetZoom(), 900);
  EXPECT_EQ(ZoomText(), "90%");

  // A set zoom is not remembered.
  EXPECT_EQ(editor->SetZoom(0, 100), 100);
  // SetZoom changed the view but not the stored 900, so RestoreZoom goes back to it and returns
  // 90, in percent.
  EXPECT_EQ(editor->m_nZoom[0], 900);
  EXPECT_EQ(editor->RestoreZoom(0), 90);
  EXPECT_EQ(editor->m_pPages[0]->GetZoom(), 900);
}

// What counts is the angle a page ends at, not the number of turns: left then right comes back to
// zero and raises no question, while two turns to the left do. One message names all the turned
// pages, and anything but a yes keeps the modify action from being reported.
TEST_F(EditorTest, ModifyAsksAboutTurnedPagesOnly) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, bool>> turns; // page, left
    const char *question;                    // null: none
    int answer;
    bool acted;
  };
  const Case cases[] = {
      {"left then right", {{0, true}, {0, false}}, nullptr, IDYES, true},
      {"twice left",
       {{0, true}, {0, true}},
       "试卷第一页被旋转，请确认图片方向是否正确？",
       IDYES,
       true},
      {"page 2 declined", {{1, false}}, "试卷第二页被旋转，请确认图片方向是否正确？", IDNO, false},
      {"both pages",
       {{0, true}, {1, false}},
       "试卷第一页和第二页被旋转，请确认图片方向是否正确？",
       IDYES,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case shows a new paper, which also clears the angles left by the case before.
    ShowPages(SolidPage(300, 420), SolidPage(300, 420));
    actions.clear();
    for (const auto &[index, left] : c.turns)
      editor->RotateImage(index, left);
    // The recorded boxes pile up over the cases, so each case compares with the count before its
    // click.
    const std::size_t boxes = kit->MessageBoxes().size();
    // The answer has to be set before the click, because the box is answered while the click is
    // being handled.
    kit->AnswerMessageBoxes({c.answer});
    Click("ButtonModify");
    if (c.question) {
      ASSERT_EQ(kit->MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(kit->MessageBoxes().back().text, c.question);
      EXPECT_EQ(kit->MessageBoxes().back().caption, "提示");
    } else {
      EXPECT_EQ(kit->MessageBoxes().size(), boxes);
    }
    // The callback's lParam tells the buttons apart: 1 for modify, 0 for return. A declined
    // question leaves the list empty.
    EXPECT_EQ(actions, c.acted ? std::vector<LPARAM>{1} : std::vector<LPARAM>{});
  }
  // These are the angles of the last case: a left turn counts -90 and a right turn +90.
  EXPECT_EQ(editor->m_nAngle[0], -90);
  EXPECT_EQ(editor->m_nAngle[1], 90);

  actions.clear();
  Click("ButtonReturn");
  EXPECT_EQ(actions, std::vector<LPARAM>{0});
}

TEST_F(EditorTest, TheTurnedPagesAloneComeBackAsImages) {
  ShowPages(SolidPage(300, 420), SolidPage(300, 420));
  // The array starts uninitialised, so the call has to write both places. It returns the number of
  // turned pages and puts null for the others.
  HGLOBAL images[2];
  EXPECT_EQ(editor->GetRotatedImages(images), 0);
  EXPECT_EQ(images[0], nullptr);
  EXPECT_EQ(images[1], nullptr);

  Click("ButtonLeft"); // the current page is page 1
  ASSERT_EQ(editor->GetRotatedImages(images), 1);
  ASSERT_NE(images[0], nullptr);
  EXPECT_EQ(images[1], nullptr);
  SharedBitmap turned;
  ASSERT_EQ(LoadBitmapFromHGlobal(turned, &images[0], TRUE), 0);
  int width = 0, height = 0;
  GetImageSize(turned, &width, &height);
  // A quarter turn exchanges the sides: the 300 by 420 page comes back as 420 by 300.
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 300);
}

TEST_F(EditorTest, AQuestionIsOutlinedOnTheViewOfItsPage) {
  // Question 1 stands on the first page with two options and question 3 on the second with three.
  // The first four numbers of an option are its left, top, right and bottom.
  const std::string pages = R"([
    {"choice": [{"index": 1, "options": [[10, 20, 30, 40, 0], [50, 20, 70, 40, 0]]}]},
    {"choice": [{"index": 3, "options": [[100, 200, 120, 220, 0], [130, 200, 150, 220, 0],
                                          [160, 200, 180, 220, 0]]}]}])";
  // Regions come from the JSON alone, so no page images are needed.
  const HGLOBAL none[2] = {nullptr, nullptr};
  PanelEditor::SetRecogTemplate(pages, 0, none);
  ShowPages(SolidPage(600, 800), SolidPage(600, 800));

  editor->ShowQuestionRegions(3, "A");
  EXPECT_TRUE(Boxes(editor->m_pPages[0]).empty());
  const std::vector<RECT> boxes = Boxes(editor->m_pPages[1]);
  ASSERT_EQ(boxes.size(), 1u);
  // One box surrounds all the options with a margin of 3 on each side. The options of question 3
  // span 100 to 180 across and 200 to 220 down, which gives 97, 197, 183 and 223.
  EXPECT_EQ(boxes[0].left, 97);
  EXPECT_EQ(boxes[0].top, 197);
  EXPECT_EQ(boxes[0].right, 183);
  EXPECT_EQ(boxes[0].bottom, 223);

  // Volume B starts at the third page, which this template does not have.
  editor->ShowQuestionRegions(1, "B");
  // Question 1 does have regions on the first page, so the empty view shows that volume B isn't
  // looked up among the pages of volume A. The outline of question 3 isn't carried over to this
  // page either.
  EXPECT_TRUE(Boxes(editor->m_pPages[0]).empty());
}

// ---------------------------------------------------------------------------------------
// Committing

TEST_F(EditorTest, CommitRefusesUnsettledMarksAndAnUnchosenSchoolKeepingTheMaskBitsItEarned) {
  // The start value 0x3E16 has each bit that a commit may clear, and 0x10, which no case clears.
  // What is missing from a case's result shows how far the commit got.
  constexpr RecogErrorMask kStart = 0x2 | 0x4 | 0x10 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000;
  const PanelEditor::SchoolMap schools = {{"s-1", "第一中学"}, {"s-2", "第二中学"}};
  struct Case {
    const char *name;
    int absent, offender;
    const char *volume;
    bool withSchools;
    int result;
    const char *message;
    RecogErrorMask mask;
  };
  // The bits 0x2, 0x4 and 0x800 go even when the commit is refused. A settled absence mark then
  // clears 0x1000 and a settled violation mark 0x2000, so an unknown violation leaves 0x2610 and
  // an unknown volume 0x0610. An unchosen school leaves 0x3610, which means it is refused before
  // any mark is settled. Only a full commit also clears 0x200 and 0x400, leaving 0x10.
  const Case cases[] = {
      {"absent unknown", -1, 0, "A", false, -1, "缺考标记未知", 0x3610},
      {"violation unknown", 0, -1, "A", false, -1, "违纪点未知", 0x2610},
      {"volume unknown", 1, 0, "", false, -1, "试卷AB未知", 0x0610},
      {"no school", 0, 0, "B", true, -1, "请选择一个学校", 0x3610},
      {"all settled", 1, 1, "B", false, 0, "", 0x0010},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // These flags bring the mark rows into play. With flags of 0 the marks are neither asked for
    // nor written, as the next test shows.
    editor->SetPageFlags(0x2 | 0x4 | 0x8);
    answers = {};
    answers.examNo = "20240001";
    answers.isAbsent = c.absent;
    answers.isOffender = c.offender;
    answers.volumeType = c.volume;
    editor->Reset();
    const SharedBitmap pages[2];
    editor->ShowPaper(answers, pages, nullptr, c.withSchools ? &schools : nullptr, true, nullptr,
                      0);
    kit->PumpUntilIdle();
    Find<CEditUI>("ResultNumber")->SetText("20240002");

    RecogErrorMask mask = kStart;
    // The message starts with text of its own, so the empty string expected after a success proves
    // that it was overwritten.
    std::string message = "before";
    _RECOG_ANSWER committed = answers;
    EXPECT_EQ(editor->CommitEdits(committed, mask, message, 0, "", "", false), c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(mask, c.mask);
    if (c.result == 0) {
      EXPECT_EQ(committed.isAbsent, 1);
      EXPECT_EQ(committed.isOffender, 1);
      EXPECT_EQ(committed.volumeType, "B");
      EXPECT_EQ(committed.examNo, "20240002");
    }
  }

  // The school combo is chosen by id.
  editor->SelectSchool("s-2");
  // The last case passed no school list, and the second school can still be chosen: a null list
  // leaves the combo as the case before had filled it.
  std::string chosen;
  EXPECT_EQ(editor->GetSelectedSchool(chosen), editor->m_pSchool->GetCurSel());
  EXPECT_EQ(chosen, "s-2");
}

// A hidden row can't be settled by the operator, so its value isn't a reason for refusal and isn't
// replaced. The unknown -1, the odd 7 and the empty volume all come back as they were.
TEST_F(EditorTest, HiddenMarkRowsKeepThePapersValuesAndBits) {
  answers.isAbsent = -1;
  answers.isOffender = 7;
  answers.volumeType = "";
  editor->SetPageFlags(0);
  ShowPages(nullptr);
  RecogErrorMask mask = 0x1000 | 0x2000 | 0x4;
  std::string message;
  _RECOG_ANSWER committed = answers;
  EXPECT_EQ(editor->CommitEdits(committed, mask, message, 0, "", "", false), 0);
  EXPECT_EQ(committed.isAbsent, -1);
  EXPECT_EQ(committed.isOffender, 7);
  EXPECT_EQ(committed.volumeType, "");
  // The bits of the two hidden marks stay, since nothing settled them, while 0x4 is cleared
  // without regard to the rows.
  EXPECT_EQ(mask, 0x1000u | 0x2000u);
}

TEST_F(EditorTest, OneSchoolIsChosenWhenTheIdIsNotListed) {
  const PanelEditor::SchoolMap one = {{"s-9", "第九中学"}};
  const SharedBitmap pages[2];
  editor->ShowPaper(answers, pages, nullptr, &one, true, nullptr, 0);
  // The id isn't in the list, but with a single school there is nothing to choose between, so the
  // entry at index 0 is taken.
  editor->SelectSchool("elsewhere");
  std::string chosen;
  EXPECT_EQ(editor->GetSelectedSchool(chosen), 0);
  EXPECT_EQ(chosen, "s-9");
}

// ---------------------------------------------------------------------------------------
// Grids

TEST_F(EditorTest, ObjectiveRowsStandInQuestionOrderAndDoubtfulOnesAreRed) {
  // The answers are kept under text keys, where "10" comes before "5". The grid has to order them
  // by number instead.
  for (const char *question : {"10", "11", "12", "5", "6", "7", "8", "9"})
    AddObjective(answers, question, "A");
  // Only the recognised answer is made doubtful; the current one keeps flag 0. The red row
  // therefore comes from the first reading, not from the present value.
  answers.recognisedAnswers["7"].flag = 50;
  ShowPages(nullptr);
  EXPECT_EQ(RowTexts(editor->m_pChoice, "ResultIndex"),
            (std::vector<std::string>{"5", "6", "7", "8", "9", "10", "11", "12"}));
  // Question 7 is the third row, index 2, once 5 and 6 stand before it. Both the row and its value
  // cell are red.
  EXPECT_EQ(editor->m_pChoice->GetItemAt(2)->GetBkColor(), 0xFFFF0000u);
  EXPECT_EQ(Cell(editor->m_pChoice, 2, "ResultValue")->GetBkColor(), 0xFFFF0000u);
  EXPECT_EQ(editor->m_pChoice->GetItemAt(0)->GetBkColor(), 0u);
  EXPECT_EQ(editor->m_pChoice->GetFixedHeight(), 500);
  EXPECT_EQ(Find("ListChoice")->GetFixedHeight(), 500);

  // Here the keys come as 1, 10, 2, so the 2 has to be put in between. The new paper also replaces
  // the eight rows of the one before.
  answers = {};
  for (const char *question : {"1", "10", "2"})
    AddObjective(answers, question, "B");
  ShowPages(nullptr);
  EXPECT_EQ(RowTexts(editor->m_pChoice, "ResultIndex"), (std::vector<std::string>{"1", "2", "10"}));
}

TEST_F(EditorTest, AValueEditKeepsCapitalLettersOnlyTestingTheLastCharacter) {
  AddObjective(answers, "1", "");
  AddObjective(answers, "2", "");
  // Takes the mark rows out of the commit, so that it can't be refused over marks this test
  // doesn't set.
  editor->SetPageFlags(0);
  ShowPages(nullptr);
  auto *first = dynamic_cast<CEditUI *>(Cell(editor->m_pChoice, 0, "ResultValue"));
  auto *second = dynamic_cast<CEditUI *>(Cell(editor->m_pChoice, 1, "ResultValue"));
  // Characters are checked as they arrive: "a" and "b" turn into capitals, and the "1" is dropped
  // when it becomes the last character. The text is left as "AB", not emptied.
  kit->Type(first, "ab1");
  EXPECT_EQ(std::string(first->GetText()), "AB");
  kit->Type(second, "1");
  EXPECT_EQ(std::string(second->GetText()), "");

  RecogErrorMask mask = 0x400;
  std::string message;
  EXPECT_EQ(editor->CommitEdits(answers, mask, message, 0, "", "", false), 0);
  EXPECT_EQ(answers.objectiveAnswers["1"].value, "AB");
  // A committed answer gets flag 100, and 0x400 goes out of the mask although question 2 is still
  // empty.
  EXPECT_EQ(answers.objectiveAnswers["1"].flag, 100);
  EXPECT_EQ(mask, 0u);
}

TEST_F(EditorTest, TheExceptionPageFiltersUndisputedRowsAndCommitsHiddenOnesToo) {
  // The panel is given a pointer to this map, so the map has to stay alive while papers are shown.
  // Questions 1 and 4 have no entry.
  const PanelEditor::QuestionKinds kinds = {{"2", 1}, {"3", 2}};
  editor->SetQuestionKinds(&kinds);
  editor->ShowExceptOption(true);
  editor->SetPageFlags(0);
  AddObjective(answers, "1", "B");
  AddObjective(answers, "2", "AB");
  AddObjective(answers, "3", "AB");
  AddObjective(answers, "4", "");
  answers.volumeType = "A";
  ShowPages(SolidPage(300, 400));
  EXPECT_FALSE(Find("ButtonReturn")->IsVisible());
  // These are row indexes, not question numbers. Question 2 has two letters where its kind 1
  // allows one, and question 4 has no answer. Question 3 has the same "AB" but is of kind 2, and
  // question 1 has a single letter, so neither is listed.
  EXPECT_EQ(editor->m_vecNormal, (std::vector<int>{1, 3}));
  EXPECT_EQ(Cell(editor->m_pChoice, 1, "ResultIndex")->GetBkColor(), 0xFFFFA07Au);
  EXPECT_EQ(Cell(editor->m_pChoice, 3, "ResultValue")->GetBkColor(), 0xFFFFA07Au);
  EXPECT_EQ(Cell(editor->m_pChoice, 0, "ResultIndex")->GetBkColor(), 0u);

  // Leaves just the rows listed in m_vecNormal in view; the others are hidden, not removed, so the
  // row count stays 4.
  Click("ShowNumber2");
  std::vector<bool> visible;
  for (int i = 0; i < editor->m_pChoice->GetCount(); ++i)
    visible.push_back(editor->m_pChoice->GetItemAt(i)->IsVisible());
  EXPECT_EQ(visible, (std::vector<bool>{false, true, false, true}));

  // The next paper is filtered as it is shown.
  ShowPages(SolidPage(300, 400));
  // The filter option keeps its state over a new paper and is applied to the new rows without
  // another click.
  EXPECT_TRUE(Option("ShowNumber2")->IsSelected());
  EXPECT_FALSE(editor->m_pChoice->GetItemAt(0)->IsVisible());

  RecogErrorMask mask = 0;
  std::string message;
  _RECOG_ANSWER committed = answers;
  // The commit goes through all rows, seen or not: the hidden question 1 keeps its "B" and gets
  // flag 100 like the rest.
  EXPECT_EQ(editor->CommitEdits(committed, mask, message, 0, "", "", false), 0);
  for (const auto &[question, item] : committed.objectiveAnswers)
    EXPECT_EQ(item.flag, 100) << question;
  EXPECT_EQ(committed.objectiveAnswers["1"].value, "B");

  Click("ShowNumber1");
  for (int i = 0; i < editor->m_pChoice->GetCount(); ++i)
    EXPECT_TRUE(editor->m_pChoice->GetItemAt(i)->IsVisible());
}

TEST_F(EditorTest, ChosenRowsOfAGroupStayTogetherInAlternatingColours) {
  // Two questions of group X and one of group Y. The second is doubtful, to show how the red mark
  // and the group colour go together.
  answers.chosenAnswers["21"] = Item("1", 0, "X");
  answers.chosenAnswers["22"] = Item("0", 50, "X");
  answers.chosenAnswers["23"] = Item("0", 0, "Y");
  editor->SetPageFlags(0);
  ShowPages(nullptr);
  ASSERT_EQ(editor->m_pChoose->GetCount(), 3);
  // The colour changes when the group does, not from row to row, so both rows of X share one and Y
  // has the other.
  EXPECT_EQ(editor->m_pChoose->GetItemAt(0)->GetBkColor(), 0xEFC0C0C0u);
  EXPECT_EQ(editor->m_pChoose->GetItemAt(1)->GetBkColor(), 0xEFC0C0C0u);
  EXPECT_EQ(editor->m_pChoose->GetItemAt(2)->GetBkColor(), 0xEFBEE1FFu);
  // A doubtful question is marked on its index cell while the row keeps the colour of its group.
  // In the objective grid the whole row turns red.
  EXPECT_EQ(Cell(editor->m_pChoose, 1, "ResultIndex")->GetBkColor(), 0xFFFF0000u);
  auto *chosen = dynamic_cast<COptionUI *>(Cell(editor->m_pChoose, 0, "ResultValue"));
  EXPECT_TRUE(chosen->IsSelected());
  EXPECT_EQ(Find("ListChoose")->GetFixedHeight(), 180);

  // The options are switched directly, and the commit reads their state back: a selected option is
  // written as "1" and a cleared one as "0".
  chosen->Selected(false, false);
  dynamic_cast<COptionUI *>(Cell(editor->m_pChoose, 2, "ResultValue"))->Selected(true, false);
  RecogErrorMask mask = 0x200;
  std::string message;
  EXPECT_EQ(editor->CommitEdits(answers, mask, message, 0, "", "", false), 0);
  EXPECT_EQ(answers.chosenAnswers["21"].value, "0");
  EXPECT_EQ(answers.chosenAnswers["23"].value, "1");
  // The doubtful row wasn't touched, yet the commit settles it too, and 0x200 is cleared for the
  // grid as a whole.
  EXPECT_EQ(answers.chosenAnswers["22"].flag, 100);
  EXPECT_EQ(mask, 0u);
}

TEST_F(EditorTest, RowsGoWhereTheirTagOrGroupSays) {
  CListUI *list = editor->m_pChoose;
  // In an empty list both functions give 0, the place of the first row.
  EXPECT_EQ(ProbeEditor::InsertIndexByTag(list, 3), 0);
  EXPECT_EQ(ProbeEditor::InsertIndexByGroup(list, "X"), 0);
  for (const auto &[tag, group] : std::vector<std::pair<int, const char *>>{{2, "X"}, {5, "Y"}}) {
    auto *row = new CListContainerElementUI;
    row->SetTag(static_cast<UINT_PTR>(tag));
    row->SetUserData(group);
    list->Add(row);
  }
  // With tags 2 and 5 in the list a new row goes before the first greater tag: 1 goes to 0, 2 goes
  // after its equal to 1, and 9 goes to the end at 2.
  EXPECT_EQ(ProbeEditor::InsertIndexByTag(list, 1), 0);
  EXPECT_EQ(ProbeEditor::InsertIndexByTag(list, 2), 1);
  EXPECT_EQ(ProbeEditor::InsertIndexByTag(list, 9), 2);
  // A row of a known group goes right behind that group, here between X and Y. An unknown group
  // starts at the end.
  EXPECT_EQ(ProbeEditor::InsertIndexByGroup(list, "X"), 1);
  EXPECT_EQ(ProbeEditor::InsertIndexByGroup(list, "Z"), 2);
}

// ---------------------------------------------------------------------------------------
// Suggestions and keys

class EditorSuggestionTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Makes sixty numbers from 2024000 to 2024059 and ten from 3099060 to 3099069, so "2024" has
    // more matches than the list takes and still leaves some examinees out. Odd and even ones go
    // to different schools, so a wrong pick can show in the school as well.
    for (int i = 0; i < 70; ++i) {
      char number[16];
      std::snprintf(number, sizeof(number), "%s%03d", i < 60 ? "2024" : "3099", i);
      _STUDENT_INFO &student = students[number];
      student.examNo = number;
      student.name = "学生" + std::to_string(i);
      student.schoolId = i % 2 ? "s-1" : "s-2";
      student.schoolName = i % 2 ? "第一中学" : "第二中学";
      student.nCategory = 2;
    }
    const SharedBitmap pages[2] = {SolidPage(300, 400), nullptr};
    // The panel gets pointers to the schools and students. Both are fields of the fixture, so they
    // live as long as the test uses the suggestions.
    editor->ShowPaper(answers, pages, nullptr, &schools, true, &students, 0);
    kit->PumpUntilIdle();
  }
  // Reads the hidden data of each row, "name|number", which identifies the examinee; the visible
  // text is put together differently.
  std::vector<std::string> Listed(CListUI *list) {
    std::vector<std::string> data;
    for (int i = 0; i < list->GetCount(); ++i)
      data.push_back(list->GetItemAt(i)->GetUserData());
    return data;
  }

  PanelEditor::StudentMap students;
  const PanelEditor::SchoolMap schools = {{"s-1", "第一中学"}, {"s-2", "第二中学"}};
};

TEST_F(EditorSuggestionTest, SixtyMatchesListTheFirstFiftyInMapOrder) {
  kit->Type(editor->m_pNumber, "2024");
  CListUI *list = editor->m_pNumberList;
  EXPECT_TRUE(list->IsVisible());
  std::vector<std::string> expected;
  // Builds the expected rows by the same rule: the number contains the typed text, the map's order
  // is kept, and the list stops at fifty of the sixty matches.
  for (const auto &[number, student] : students)
    if (number.find("2024") != std::string::npos && expected.size() < 50)
      expected.push_back(student.name + "|" + number);
  EXPECT_EQ(Listed(list), expected);
  const auto &first = students.at(expected[0].substr(expected[0].find('|') + 1));
  EXPECT_EQ(std::string(list->GetItemAt(0)->GetText()),
            first.name + "(" + first.examNo + first.schoolName + ")");
  // While the typed number matches examinees, the category can't be changed by hand.
  EXPECT_FALSE(Find("ResultCategory")->IsEnabled());

  // Nothing matches: the name goes and the category is free again.
  editor->m_pStdName->SetText("someone");
  kit->Type(editor->m_pNumber, "x");
  // The list stays open with no rows, so its visibility alone doesn't say that there is something
  // to pick.
  EXPECT_TRUE(list->IsVisible());
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(std::string(editor->m_pStdName->GetText()), "");
  EXPECT_TRUE(Find("ResultCategory")->IsEnabled());
}

TEST_F(EditorSuggestionTest, UpDownAndEnterPickAnExamineeFromTheNumberList) {
  kit->Type(editor->m_pNumber, "20240");
  CListUI *list = editor->m_pNumberList;
  // The list opens without a selection, so the first Down takes row 0. Up stops there and doesn't
  // wrap round, and the next Down reaches row 1. The panel reports these keys as handled, so they
  // don't reach the edit.
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_TRUE(Key(VK_UP));
  EXPECT_EQ(list->GetCurSel(), 0);
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_FALSE(Key('A')); // other keys go on to the edit
  // The row's data is read before Enter, which closes the list.
  const std::string data = list->GetItemAt(1)->GetUserData();
  const std::string number = data.substr(data.find('|') + 1);

  // Enter copies the whole examinee into the panel: number, name, school and category.
  EXPECT_TRUE(Key(VK_RETURN));
  EXPECT_FALSE(list->IsVisible());
  EXPECT_EQ(std::string(editor->m_pNumber->GetText()), number);
  EXPECT_EQ(std::string(editor->m_pStdName->GetText()), students.at(number).name);
  std::string school;
  editor->GetSelectedSchool(school);
  EXPECT_EQ(school, students.at(number).schoolId);
  // The students have category 2, and the combo counts from 0, so index 1 is selected.
  EXPECT_EQ(dynamic_cast<CComboUI *>(Find("ResultCategory"))->GetCurSel(), 1);
}

TEST_F(EditorSuggestionTest, AClickPicksTheHoveredNameAndShowsTheCategory) {
  kit->Type(editor->m_pStdName, "1");
  CListUI *list = editor->m_pStdNameList;
  // Index 3 is used below, so at least four rows are needed. Names with a 1 in them, such as those
  // of 1 and 10 to 19, give enough.
  ASSERT_GE(list->GetCount(), 4);
  // The event is sent straight to the row, as no real pointer moves in the test. Entering a row
  // selects it and marks the list as hot, which is what makes the following button press a pick.
  TEventUI enter;
  enter.Type = UIEVENT_MOUSEENTER;
  enter.pSender = list->GetItemAt(3);
  list->GetItemAt(3)->Event(enter);
  EXPECT_EQ(editor->m_bListHot, 1);
  EXPECT_EQ(list->GetCurSel(), 3);
  const std::string data = list->GetItemAt(3)->GetUserData();

  // The press is handled as the panel's own message and picks the row selected by hovering. The
  // hot mark is cleared with it, so a later press isn't taken for another pick.
  EXPECT_TRUE(Key(MK_LBUTTON, WM_LBUTTONDOWN));
  EXPECT_FALSE(list->IsVisible());
  EXPECT_EQ(editor->m_bListHot, 0);
  EXPECT_EQ(std::string(editor->m_pNumber->GetText()), data.substr(data.find('|') + 1));
  EXPECT_TRUE(Find("ResultCategoryEle")->IsVisible());
  EXPECT_FALSE(Find("ResultCategory")->IsEnabled());
}

TEST_F(EditorSuggestionTest, CtrlMinusZoomsOutOnlyWithoutAnActiveList) {
  kit->Type(editor->m_pNumber, "2024");
  {
    const CtrlHeld ctrl;
    // An open suggestion list holds back the zoom keys even with Ctrl down. The return value
    // doesn't show this: it is false here and also below, where the zoom does change, so the label
    // is checked each time.
    EXPECT_FALSE(Key(VK_OEM_MINUS));
    EXPECT_EQ(ZoomText(), "100%");

    editor->m_pNumberList->SetVisible(false);
    EXPECT_FALSE(Key(VK_OEM_MINUS));
    EXPECT_EQ(ZoomText(), "90%");
    EXPECT_FALSE(Key(VK_OEM_PLUS));
    EXPECT_EQ(ZoomText(), "100%");
  }
  // Ctrl was released at the end of the block above. The same key without it leaves the zoom
  // alone.
  EXPECT_FALSE(Key(VK_OEM_MINUS));
  EXPECT_EQ(ZoomText(), "100%");
}

} // namespace
