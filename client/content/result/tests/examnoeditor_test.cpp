// The duplicate exam-number editor against devserver: confirming each side (equal numbers,
// empty numbers, the two course ids of a shared course and the arts/science question, each
// side's own school), what it hands on of the duplicate paper, and its zoom.
#include "examno_fixture.h"

#include <globals.h>

#include <ui/combo.h>

using namespace DuiLib;
using namespace examnotest;

namespace {

// Side 0 is the current paper and side 1 the duplicate. ShowPair loads both into the editor,
// Confirm runs one side, and the tests then read message, the two answers and the reply kept for
// side 1.
class DuplicateEditorTest : public ExamNoTest {
protected:
  void SetUp() override {
    ExamNoTest::SetUp();
    page->ShowDuplicates(true);
    duplicates = page->duplicates;
  }
  // Pages 0 and 1 belong to the current paper, 2 and 3 to the duplicate, whose second page is
  // missing. Tests call this repeatedly, so the editor is cleared first. The callback records the
  // lParam of each notification, and returns keeps growing across calls.
  void ShowPair(const std::string &courseId, const std::string &current,
                const std::string &duplicate, const PanelEditor::SchoolMap *schools = nullptr) {
    currentAnswer.examNo = current;
    duplicateAnswer.examNo = duplicate;
    const SharedBitmap pages[4] = {editortest::SolidPage(600, 800), editortest::SolidPage(600, 800),
                                   editortest::SolidPage(600, 800), nullptr};
    duplicates->Clear();
    duplicates->ShowPair(
        currentAnswer, duplicateAnswer, pages,
        [this](TNotifyUI &msg) { returns.push_back(msg.lParam); }, true, schools);
    duplicates->SetContext(&node, &nodes, courseId, "e-1");
    kit->PumpUntilIdle();
  }
  int Confirm(int side, int category = 0, const std::string &schoolFilter = "s-1") {
    RecogErrorMask mask = 0xFFFF;
    const int result = duplicates->Confirm(side == 0 ? currentAnswer : duplicateAnswer, mask,
                                           message, side, category, schoolFilter, "t-1");
    // 0x806 is 0x800 + 0x4 + 0x2, so 0xFFFF must become 0xF7F9. This is checked on every call,
    // hence the bits are cleared for refused confirmations too.
    EXPECT_EQ(mask, 0xFFFFu & ~0x806u) << "bits 0x2, 0x4 and 0x800 cleared";
    return result;
  }

  ProbeExamNoEditor *duplicates = nullptr;
  _RECOG_ANSWER currentAnswer, duplicateAnswer;
  std::string message;
  std::vector<LPARAM> returns;
};

// All refusals here are local. The order matters for the equal pair: both sides are rejected as
// duplicates of each other before either number is looked up.
TEST_F(DuplicateEditorTest, ConfirmRefusesEqualAndEmptyNumbersBeforeAskingAnything) {
  ShowPair("c-math", "20240001", "20240001");
  EXPECT_EQ(duplicates->m_pResultNumber->GetText(), "20240001");
  EXPECT_EQ(Confirm(0), -1);
  EXPECT_EQ(message, "考号重复，请检查");
  EXPECT_EQ(Confirm(1), -1);

  ShowPair("c-math", "", "20240002");
  EXPECT_EQ(Confirm(0), -1);
  EXPECT_EQ(message, "当前扫描试卷：\n考号为空");
  // Only the edit control is changed; duplicateAnswer still holds 20240002. The refusal therefore
  // shows that Confirm reads the control and not the answer.
  duplicates->m_pResultNumber2->SetText("2024二");
  EXPECT_EQ(Confirm(1), -1);
  EXPECT_EQ(message, "考号重复试卷：\n请确认准考证号填写正确。");
  EXPECT_EQ(Sent(kValidPath), 0u);

  // Without a course only the format and the list apply.
  ShowPair("", "ABC-1", "20240005");
  EXPECT_EQ(Confirm(0), 0);
  EXPECT_EQ(currentAnswer.examNo, "ABC-1");
  // 20240005 belongs to the other paper of the fixture. This message carries no side prefix,
  // unlike the format refusals above.
  EXPECT_EQ(Confirm(1), -1);
  EXPECT_EQ(message, "识别出该考号(20240005)已在列表~");
  EXPECT_EQ(Sent(kValidPath), 0u);
}

TEST_F(DuplicateEditorTest, MatchedBoxesCarryTheSidePrefixAndTheDuplicateReplyIsKept) {
  ShowPair("c-math", "20240001", "20240002");
  // Two answers for two confirmations, one on each side.
  kit->AnswerMessageBoxes({IDOK, IDOK});
  EXPECT_EQ(Confirm(0), 0);
  EXPECT_EQ(kit->MessageBoxes().back().text,
            "当前扫描试卷：\n准考证号 20240001 在系统匹配考生为：\n高一(1)班 王小明 \n考室：101\n"
            "座位：01\n请确认是否一致？");
  EXPECT_EQ(Confirm(1), 0);
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix.
  EXPECT_EQ(kit->MessageBoxes().back().text.rfind("考号重复试卷：\n准考证号 20240002", 0), 0u);
  Json::Value reply;
  // Hands out the platform's reply for the duplicate paper, kept from the confirmation of side 1.
  duplicates->GetDuplicateReply(reply);
  EXPECT_EQ(reply["name"], "李华");
  EXPECT_EQ(reply["validType"], 2);
  EXPECT_EQ(reply["examStudentId"], "es-2");
  EXPECT_FALSE(reply.isMember("nCategory")) << "no shared course";
  EXPECT_EQ(duplicateAnswer.examNo, "20240002");

  kit->AnswerMessageBoxes({IDCANCEL});
  duplicates->m_pResultNumber2->SetText("20240007");
  EXPECT_EQ(Confirm(1, 0, "-1"), -1); // another school's examinee, schools not compared
  // An empty message shows that the box was cancelled; a school refusal would have left a text
  // here.
  EXPECT_EQ(message, "");
}

// With category 3 the first id of a shared course is asked first. 20240001 fits it, giving one
// request and nCategory 1. 20240002 belongs to the other category, so the second id follows and
// nCategory is 2. A single id leaves the member out.
TEST_F(DuplicateEditorTest, ASharedCourseAsksTheSecondIdOnlyAfterOtherCategory) {
  struct Case {
    const char *course;
    const char *number;
    std::vector<std::string> asked;
    int nCategory; // in the duplicate reply, 0 when absent
  } cases[] = {
      {"c-phys-1:c-phys-2", "20240001", {"c-phys-1"}, 1},
      {"c-phys-1:c-phys-2", "20240002", {"c-phys-1", "c-phys-2"}, 2},
      {"c-math", "20240001", {"c-math"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.course) + " " + c.number);
    ShowPair(c.course, "20240009", c.number);
    // The server's request list spans all rows, so each row looks only at what was added after
    // this point.
    const std::size_t before = Sent(kValidPath);
    kit->AnswerMessageBoxes({IDOK});
    EXPECT_EQ(Confirm(1, 3), 0);
    const auto sent = platform.server.RequestsTo(kValidPath);
    std::vector<std::string> asked;
    for (std::size_t i = before; i < sent.size(); ++i)
      asked.push_back(sent[i].Query("examCourseId"));
    EXPECT_EQ(asked, c.asked);
    Json::Value reply;
    duplicates->GetDuplicateReply(reply);
    EXPECT_EQ(reply.get("nCategory", 0).asInt(), c.nCategory);
  }
}

// The number is unknown, so neither id can settle the category and the user is asked. The answer
// then selects the course in the save body, the classes listed in the dialog, and so the student
// entered.
TEST_F(DuplicateEditorTest, TheArtsScienceQuestionPicksTheCourseOfASavedStudent) {
  ShowPair("c-phys-1:c-phys-2", "20240001", "20249999");
  kit->AnswerMessageBoxes({IDNO}); // science
  Inside([&](WindowImplBase &window) { EnterNormalStudent(window); });
  EXPECT_EQ(Confirm(1, 3), 0);
  EXPECT_EQ(kit->MessageBoxes().back().text,
            "该考号未导入，请选确认文理属性。\n是，为文科。\n否，为理科。");
  EXPECT_EQ(kit->MessageBoxes().back().type & 0xF, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(LastBody(kSavePath)["templateCourseId"], "c-phys-2");
  EXPECT_EQ(platform.server.RequestsTo("/exam/api/query/list_classes_by_school/e-1/s-1")
                .back()
                .Query("artCategory"),
            "2");
  Json::Value reply;
  duplicates->GetDuplicateReply(reply);
  // Answering No lists the classes with category 2, so the first student of the first class is now
  // one from cl-2.
  EXPECT_EQ(reply["name"], "王五");
  EXPECT_EQ(reply["className"], "高一(2)班");
  EXPECT_EQ(reply["examRoomNo"], "105");
  EXPECT_EQ(reply["classID"], "cl-2");
  EXPECT_EQ(duplicateAnswer.notFound, 0);
  // A student saved for side 1 is handed on through the reply alone; side 0 below writes to the
  // node instead.
  EXPECT_EQ(node.student.name, "") << "side 1 leaves the current paper's student";

  // Yes: arts, the first id; on side 0 the node takes the student.
  ShowPair("c-phys-1:c-phys-2", "20249997", "20240001");
  kit->AnswerMessageBoxes({IDYES});
  Inside([&](WindowImplBase &window) { EnterNormalStudent(window); });
  EXPECT_EQ(Confirm(0, 3), 0);
  EXPECT_EQ(LastBody(kSavePath)["templateCourseId"], "c-phys-1");
  EXPECT_EQ(node.student.className, "高一(1)班");
  EXPECT_EQ(node.student.schoolId, "s-1");
}

TEST_F(DuplicateEditorTest, EachSideChecksItsOwnSchoolCombo) {
  const PanelEditor::SchoolMap schools = {{"s-1", "第一中学"}};
  // Passing a school map makes each side require a selection in its own combo. Only side 0 gets
  // one, so side 1 is refused before any request while side 0 passes.
  ShowPair("c-math", "20240001", "20240002", &schools);
  duplicates->m_pResultSchool->SelectItem(0, false, false);
  EXPECT_EQ(Confirm(1), -1);
  EXPECT_EQ(message, "请选择一个学校");
  EXPECT_EQ(Sent(kValidPath), 0u);
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(Confirm(0), 0);

  // SelectSchool reaches the second side's combo as well, which had no selection until now.
  duplicates->SelectSchool("s-1");
  std::string id;
  EXPECT_EQ(duplicates->GetSchoolId2(id), 0);
  EXPECT_EQ(id, "s-1");
}

TEST_F(DuplicateEditorTest, ASideOneJoinLeavesTheCurrentStudentAndFillsTheMap) {
  ShowPair("c-math", "20240001", "20240006");
  // Show is called directly because ShowPair in this fixture passes no student map. The temporary
  // arrays live until the end of this statement, so their pointers are good for the call only.
  duplicates->Show(currentAnswer, duplicateAnswer, std::array<HGLOBAL, 2>{}.data(),
                   std::array<HGLOBAL, 2>{}.data(), true, nullptr, nullptr, &students);
  // Set again after Show, in the same order as in ShowPair.
  duplicates->SetContext(&node, &nodes, "c-math", "e-1");
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(Confirm(1), 0);
  EXPECT_EQ(node.student.name, "");
  ASSERT_EQ(students.count("20240006"), 1u);
  EXPECT_EQ(students["20240006"].name, "周杰");
  EXPECT_EQ(students["20240006"].examNo, "20240006");
  EXPECT_EQ(kit->MessageBoxes().back().text.rfind("准考证号 20240006", 0), 0u) << "no prefix";
}

TEST_F(DuplicateEditorTest, ZoomMovesPageOneOfItsSideOnlyAndTheButtonsReturn) {
  ShowPair("c-math", "20240001", "20240002");
  ASSERT_NE(duplicates->m_pPageViews[0], nullptr);
  ASSERT_NE(duplicates->m_pPageViews[1], nullptr);
  EXPECT_EQ(duplicates->m_pPageViews[3], nullptr);
  // Each side shows one page at a time, so the second page exists but starts hidden.
  EXPECT_TRUE(duplicates->m_pPageViews[0]->IsVisible());
  EXPECT_FALSE(duplicates->m_pPageViews[1]->IsVisible());
  kit->Click(duplicates->FindSubControl("ButtonZoomOut"));
  kit->PumpUntilIdle();
  // Zoom is held in thousandths: one step down takes 1000 to 900, which the label shows as 90%.
  // The hidden page of the same side and the pages of the other side keep 1000.
  EXPECT_EQ(duplicates->m_pPageViews[0]->GetZoom(), 900);
  EXPECT_EQ(duplicates->FindSubControl("LabelZoom")->GetText(), "90%");
  EXPECT_EQ(duplicates->m_pPageViews[1]->GetZoom(), 1000);
  EXPECT_EQ(duplicates->m_pPageViews[2]->GetZoom(), 1000);
  EXPECT_EQ(duplicates->FindSubControl("LabelZoom2")->GetText(), "100%");

  kit->Click(duplicates->FindSubControl("ButtonModifyEN"));
  kit->Click(duplicates->FindSubControl("ButtonReturnEN"));
  kit->PumpUntilIdle();
  // The modify button reports 1 and the return button 0, in the order of the clicks.
  EXPECT_EQ(returns, (std::vector<LPARAM>{1, 0}));
  // Filled with non-null values beforehand, so the nulls checked below must have been written by
  // the call, which succeeds even though nothing was edited.
  HGLOBAL edited[2] = {reinterpret_cast<HGLOBAL>(1), reinterpret_cast<HGLOBAL>(1)};
  EXPECT_EQ(duplicates->GetEditedImages(edited), 0);
  EXPECT_EQ(edited[0], nullptr);
  EXPECT_EQ(edited[1], nullptr);
}

} // namespace
