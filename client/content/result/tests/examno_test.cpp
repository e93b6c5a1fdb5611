// The result editor's exam-number check against devserver: each platform verdict in each
// mode, the course-id halves, the local refusals, the list check after the platform, strict
// replies, a slow check that leaves the UI thread serving; and the student-setting dialog.
#include "examno_fixture.h"

#include <content/result/examnocheck.h>
#include <globals.h>
#include <jsontext.h>

#include <ui/button.h>
#include <ui/combo.h>

#include <QTimer>

using namespace DuiLib;
using namespace examnotest;

namespace {

// The part of the box text that the confirmations of 20240001 share. It ends with a line break, so
// a case only adds its closing question.
constexpr char kMatched[] =
    "准考证号 20240001 在系统匹配考生为：\n高一(1)班 王小明 \n考室：101\n座位：01\n";

// The last two cases set the rule: é is a whole character of two bytes and counts, while a lone
// 0x80 byte is no valid UTF-8 character and does not. Testing bytes for their high bit would
// therefore fail here.
TEST(ExamNoFormatTest, AnyCharacterBeyondAsciiIsDoubleByte) {
  struct Case {
    const char *text;
    bool doubleByte;
  } cases[] = {{"2024-0001", false}, {"AB12-x", false}, {"2024一", true},
               {"", false},          {"é", true},       {"\x80", false}};
  for (const Case &c : cases)
    EXPECT_EQ(HasDoubleByteText(c.text), c.doubleByte) << c.text;
}

// The same number runs with and without a current paper. With a node, 20240001 in c-math needs a
// confirmation, and a category or school mismatch is refused. Without a node all three are
// accepted with no box.
TEST_F(ExamNoTest, EachVerdictIsRefusedConfirmedOrAcceptedAsItsTypeSays) {
  struct Case {
    const char *course;
    const char *number;
    bool withNode;
    int box; // the answer to the box, 0 when none is expected
    int result;
    const char *message;
    const char *boxTail;
  } cases[] = {
      {"c-math", "2024 0001", true, 0, -1, "请确认准考证号填写正确。", nullptr},
      {"c-math", "20240001", true, IDOK, 0, "", "请确认是否一致？"},
      {"c-math", "20240001", true, IDCANCEL, -1, "", "请确认是否一致？"},
      {"c-math", "20240001", false, 0, 0, "", nullptr},
      {"c-phys-2", "20240001", true, 0, -1,
       "准考证号 20240001 在系统匹配考生为：\n高一(1)班 王小明 \n考室：101\n座位：01\n"
       "与当前科目文理属性不一致。",
       nullptr},
      {"c-phys-2", "20240001", false, 0, 0, "", nullptr},
      {"c-math", "20240003", true, 0, -1, "准考证号 20240003 非本校内考生，请填写正确的准考证号。",
       nullptr},
      {"c-math", "20240003", false, 0, 0, "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.course) + " " + c.number + (c.withNode ? " node" : ""));
    // Each row starts from a blank answer with notFound set to 1, so a later 0 can only come from
    // this commit.
    answers = _RECOG_ANSWER{};
    answers.notFound = 1;
    ShowPaper(c.course, c.withNode);
    const std::size_t boxes = kit->MessageBoxes().size();
    // An answer is queued even for rows that expect no box, so an unexpected box gets a reply and
    // then shows up in the count below.
    kit->AnswerMessageBoxes({c.box ? c.box : IDOK});
    EXPECT_EQ(Commit(c.number), c.result);
    EXPECT_EQ(editor->m_strMessage, c.message);
    // Fatal on purpose: the checks after it read the newest box, which would belong to an earlier
    // row if none had appeared.
    ASSERT_EQ(kit->MessageBoxes().size(), boxes + (c.boxTail ? 1 : 0));
    if (c.boxTail) {
      EXPECT_EQ(kit->MessageBoxes().back().text, std::string(kMatched) + c.boxTail);
      EXPECT_EQ(kit->MessageBoxes().back().caption, "提示");
      // The low four bits of a message box type hold the button set; masking drops the icon and
      // default-button bits.
      EXPECT_EQ(kit->MessageBoxes().back().type & 0xF, static_cast<UINT>(MB_OKCANCEL));
    }
    EXPECT_EQ(answers.examNo, c.result == 0 ? c.number : "");
    // Only a confirmed match clears notFound. A row accepted without a box returns 0 as well but
    // keeps the 1 it started with.
    EXPECT_EQ(answers.notFound, c.result == 0 && c.box == IDOK ? 0 : 1);
  }
}

// Three commits of one number: a refused join, an accepted join, and a plain match once the
// student belongs to the course.
TEST_F(ExamNoTest, AJoinAsksThenJoinsTheStudentToTheCourseAndKeepsHimInTheMap) {
  ShowPaper("c-math");
  // Cancelling refuses the commit without a message, and the join request must not have gone out
  // by then.
  kit->AnswerMessageBoxes({IDCANCEL});
  EXPECT_EQ(Commit("20240006"), -1);
  EXPECT_EQ(editor->m_strMessage, "");
  EXPECT_EQ(Sent(kJoinPath), 0u);

  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(Commit("20240006"), 0);
  EXPECT_EQ(kit->MessageBoxes().back().text,
            "准考证号 20240006 在系统匹配考生为：\n高一(1)班 周杰 \n考室：102\n座位：01\n"
            "请确认是否将考生加入当前扫描科目？");
  Json::Value join(Json::objectValue);
  join["examStudentId"] = "es-6";
  join["templateCourseId"] = "c-math";
  // Compares the whole object, so an additional member in the join body fails too.
  EXPECT_EQ(LastBody(kJoinPath), join);
  EXPECT_EQ(node.student.name, "周杰");
  EXPECT_EQ(node.student.classId, "cl-1");
  EXPECT_EQ(node.student.examRoomNo, "102");
  EXPECT_EQ(node.student.seatNo, "") << "the seat is not copied";
  EXPECT_EQ(node.student.examNo, "20240006");
  // The count is asserted first because operator[] on a map would insert an empty student for a
  // missing number.
  ASSERT_EQ(students.count("20240006"), 1u);
  EXPECT_EQ(students["20240006"].name, "周杰");
  EXPECT_EQ(answers.examNo, "20240006");
  // The platform has him in the course now.
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(Commit("20240006"), 0);
  EXPECT_NE(kit->MessageBoxes().back().text.find("请确认是否一致？"), std::string::npos);
  // Still one join after the third commit: that one took the confirming path and sent no second
  // join.
  EXPECT_EQ(Sent(kJoinPath), 1u);
}

// The platform knows nobody under 20249999, so each commit opens the student dialog, and the way
// the dialog is left decides the result.
TEST_F(ExamNoTest, NobodyOpensTheDialogWhoseKindDecides) {
  // Kind 0: cancelled.
  ShowPaper("c-math");
  Inside([&](WindowImplBase &window) { kit->Click(In(window, "TitleShut")); });
  EXPECT_EQ(Commit("20249999"), -1);
  EXPECT_EQ(editor->m_strMessage, "");
  EXPECT_EQ(answers.examNo, "");

  // Kind 1: a temporary student; the node takes the mode as category.
  Inside([&](WindowImplBase &window) { kit->Click(In(window, "BtnTemp")); });
  // Accepted although nothing is saved on the platform: notFound is 1 and the mode 2 passed here
  // ends up as the node's category.
  EXPECT_EQ(Commit("20249999", 2), 0);
  EXPECT_EQ(answers.notFound, 1);
  EXPECT_EQ(node.student.nCategory, 2);
  EXPECT_EQ(Sent(kSavePath), 0u);

  // Kind 2 without courses: the save body as the dialog filled it, no course members.
  std::string title;
  Inside([&](WindowImplBase &window) {
    EXPECT_EQ(In(window, "StudentNum")->GetText(), "20249999");
    EXPECT_EQ(In(window, "SchoolName")->GetText(), "第一中学");
    EnterNormalStudent(window);
  });
  // Mode 1 travels twice: as artCategory in the query for the classes, and as nCategory on the
  // node after the save.
  EXPECT_EQ(Commit("20249999", 1), 0);
  const Json::Value body = LastBody(kSavePath);
  EXPECT_EQ(body["accountId"], "acc-2") << "李四 sorts before 张三";
  EXPECT_EQ(body["classId"], "cl-1");
  EXPECT_EQ(body["templateCourseId"], "c-math");
  EXPECT_EQ(body["examId"], "e-1");
  EXPECT_EQ(body["examNo"], "20249999");
  EXPECT_EQ(body["examRoomNo"], "105");
  // The members must be absent, not merely empty, when the exam offers no course choice.
  EXPECT_FALSE(body.isMember("joinCourseNameList"));
  EXPECT_FALSE(body.isMember("courseChooseTrendStr"));
  EXPECT_EQ(platform.server.RequestsTo("/exam/api/query/list_classes_by_school/e-1/s-1")
                .back()
                .Query("artCategory"),
            "1");
  EXPECT_EQ(node.student.name, "李四");
  EXPECT_EQ(node.student.className, "高一(1)班");
  EXPECT_EQ(node.student.examRoomNo, "105");
  EXPECT_EQ(node.student.nCategory, 1);
  EXPECT_EQ(students["20249999"].name, "李四");
  EXPECT_EQ(answers.notFound, 0);
  EXPECT_EQ(answers.examNo, "20249999");
}

// Courses are offered here because of two preparations that the plain dialog tests lack: the flag
// entry for exam e-1 and a selection in the page's course combo. Both are in place before the
// commit opens the dialog.
TEST_F(ExamNoTest, ANormalStudentWithCourseChoicesSendsTheTickedCoursesAndTheGroup) {
  g_mapExamFlag["e-1"] = "10";
  auto *courses = dynamic_cast<CComboUI *>(page->FindSubControl("ComboCourse"));
  courses->SelectItem(0, false, false);
  ShowPaper("c-math");
  Inside([&](WindowImplBase &window) {
    OpenNormalPage(window);
    EXPECT_EQ(window.GetHostWidget()->height(), 470);
    auto *current = In<COptionUI>(window, "CourseName1");
    EXPECT_EQ(current->GetText(), "数学");
    // The course being scanned is ticked and locked, so it reaches the save body without a click
    // and cannot be taken out.
    EXPECT_TRUE(current->IsSelected());
    EXPECT_FALSE(current->IsEnabled());
    EXPECT_EQ(In(window, "CourseName3")->GetText(), "化学");
    EXPECT_FALSE(In(window, "CourseName4")->IsVisible());
    // Only the third option is ticked by hand. With the locked first one this gives two names in
    // the body, and the second course stays out.
    kit->Click(In(window, "CourseName3"));
    // The first OK has no course group and is refused with an error box. The dialog survives that,
    // so the group can be chosen and OK clicked again in the same handler.
    kit->Click(In(window, "BtnOK"));
    kit->PumpUntilIdle();
    EXPECT_EQ(kit->MessageBoxes().back().text, "选科组不能为空。");
    EXPECT_EQ(kit->MessageBoxes().back().caption, "错误");
    EXPECT_EQ(kit->MessageBoxes().back().type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    In<CComboUI>(window, "ComboCourseGroup")->SelectItem(1, false, false);
    kit->Click(In(window, "BtnOK"));
  });
  EXPECT_EQ(Commit("20249998"), 0);
  const Json::Value body = LastBody(kSavePath);
  EXPECT_EQ(body["joinCourseNameList"], *ParseJson(R"(["数学","化学"])"));
  EXPECT_EQ(body["courseChooseTrendStr"], "历史");
}

// The dialog opens at 400 by 270 and grows to 330 for the normal page, against 470 when courses
// are offered.
TEST_F(ExamNoTest, WithoutCourseChoiceTheNormalPageIs330HighWithTheButtonsMovedUp) {
  ShowPaper("c-math");
  Inside([&](WindowImplBase &window) {
    EXPECT_EQ(window.GetHostWidget()->width(), 400);
    EXPECT_EQ(window.GetHostWidget()->height(), 270);
    OpenNormalPage(window);
    EXPECT_EQ(window.GetHostWidget()->size(), QSize(400, 330));
    // A vector of the four edges can be compared and printed as a whole by one assertion.
    auto place = [](const RECT &rc) {
      return std::vector<long>{rc.left, rc.top, rc.right, rc.bottom};
    };
    // Both buttons are 72 wide and 34 high with 10 between them (290 to 300), and their lower edge
    // at 306 leaves 24 to the bottom of the 330 high window.
    EXPECT_EQ(place(In(window, "BtnOK")->GetPos()), (std::vector<long>{218, 272, 290, 306}));
    EXPECT_EQ(place(In(window, "BtnCancel")->GetPos()), (std::vector<long>{300, 272, 372, 306}));
    for (const char *name : {"CourseNameGroup", "LabelCourseName1", "ComboCourseGroup"})
      EXPECT_FALSE(In(window, name)->IsVisible()) << name;
    kit->Click(In(window, "BtnCancel"));
  });
  EXPECT_EQ(Commit("20249999"), -1);
}

TEST_F(ExamNoTest, OkWithoutAClassIsRefusedAndTheTitleBarCloseThenCancels) {
  node.student.schoolId = "s-3"; // a school without classes
  ShowPaper("c-math");
  Inside([&](WindowImplBase &window) {
    OpenNormalPage(window, false);
    // No name will ever fill the combo, so the request for the classes is awaited instead, and
    // Settle then gives its empty reply time to be handled before OK is clicked.
    PumpUntil([&] {
      return !platform.server.RequestsTo("/exam/api/query/list_classes_by_school/e-1/s-3").empty();
    });
    Settle();
    kit->Click(In(window, "BtnOK"));
    kit->PumpUntilIdle();
    EXPECT_EQ(kit->MessageBoxes().back().text, "班级和姓名不能为空。");
    ASSERT_TRUE(IsWindow(window.GetHWND())) << "the dialog stays open";
    // The refused OK left the modal loop running; without this click the commit below would not
    // return.
    kit->Click(In(window, "TitleShut"));
  });
  EXPECT_EQ(Commit("20249999"), -1);
  EXPECT_EQ(editor->m_strMessage, "") << "kind 0 after the refused OK";
  EXPECT_EQ(Sent(kSavePath), 0u);
}

// In mode 3 a course id may hold two ids around a colon, and the selected category picks one: item
// 1 takes the second half, so c-phys-1:c-phys-2 is checked as c-phys-2.
TEST_F(ExamNoTest, TheTwoCourseIdsOfModeThreeFollowTheCategory) {
  auto *category = dynamic_cast<CComboUI *>(editor->FindSubControl("ResultCategory"));
  ShowPaper("c-phys-1:c-phys-2", true, 3);
  category->SelectItem(1, false, false); // science
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(Commit("20240002", 3), 0);
  EXPECT_EQ(LastCourse(), "c-phys-2");

  category->SelectItem(-1, false, false);
  // With no category selected the first half is used for the check. The last course asked changes
  // from c-phys-2 to c-phys-1, which proves that the request went out before the refusal. The
  // unknown number then fails on the missing category, and no dialog handler is needed.
  EXPECT_EQ(Commit("20249999", 3), -1);
  EXPECT_EQ(LastCourse(), "c-phys-1");
  EXPECT_EQ(editor->m_strMessage, "请选择文理属性。");

  // Without ':' the whole id.
  ShowPaper("c-math", true, 3);
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(Commit("20240001", 3), 0);
  EXPECT_EQ(LastCourse(), "c-math");
}

TEST_F(ExamNoTest, LocalRefusalsAndAMissingCourseAskNothing) {
  ShowPaper("c-math");
  EXPECT_EQ(Commit(""), -1);
  EXPECT_EQ(editor->m_strMessage, "考号为空");
  EXPECT_EQ(Commit("2024零一"), -1);
  EXPECT_EQ(editor->m_strMessage, "请确认准考证号填写正确。");
  // An empty course id skips the platform: a number of plain characters is accepted as it stands,
  // and only the list of papers can still refuse it.
  ShowPaper("");
  EXPECT_EQ(Commit("ABC-01"), 0);
  EXPECT_EQ(answers.examNo, "ABC-01");
  EXPECT_EQ(Commit("20240005"), -1) << "another paper holds it";
  EXPECT_EQ(editor->m_strMessage, "识别出该考号(20240005)已在列表~");
  // Covers every commit above, accepted or refused: not one of them asked the platform.
  EXPECT_EQ(Sent(kValidPath), 0u);

  ShowPaper("c-math");
  // With rescan set, an unknown number ends in a refusal, where the same number without it would
  // open the student dialog.
  EXPECT_EQ(Commit("20240009", 0, "s-1", true), -1) << "nobody, while rescanning";
  EXPECT_EQ(editor->m_strMessage, "该考号不在待重扫列表中。");
}

// The platform step comes before the list check, so a duplicate is noticed only after the dialog
// has saved the student. The commit is refused and the answer stays empty, but the save is not
// undone.
TEST_F(ExamNoTest, ANumberHeldByAnotherPaperIsRefusedAfterThePlatformSavedTheStudent) {
  other.student.examNo = "20249999";
  ShowPaper("c-math");
  Inside([&](WindowImplBase &window) { EnterNormalStudent(window); });
  EXPECT_EQ(Commit("20249999"), -1);
  EXPECT_EQ(editor->m_strMessage, "识别出该考号(20249999)已在列表~");
  EXPECT_EQ(answers.examNo, "");
  EXPECT_EQ(node.student.name, "李四") << "the saved student stays";
  // Queued for the second commit: the saved student is now a match, so that commit asks for
  // confirmation in a box instead of opening the dialog, and the save count stays at one.
  kit->AnswerMessageBoxes({IDOK});
  other.student.examNo.clear();
  EXPECT_EQ(Commit("20249999"), 0) << "the platform knows the number now";
  EXPECT_EQ(Sent(kSavePath), 1u);
}

TEST_F(ExamNoTest, AReplyWithoutValidTypeOrWithWrongTypesFails) {
  ShowPaper("c-math");
  // In turn: validType missing, validType as a string, a name that is a number, and no data object
  // at all. None may be read leniently, since a verdict guessed from a broken reply could accept a
  // number.
  for (const char *data :
       {R"({"name":"王小明"})", R"({"validType":"2"})", R"({"validType":2,"name":5})", "null"}) {
    platform.server.AddFault(devserver::Fault::Body(
        kValidPath, std::string(R"({"code":200,"message":"","data":)") + data + "}"));
    EXPECT_LT(Commit("20240001"), 0) << data;
    EXPECT_EQ(editor->m_strMessage, "invalid json format") << data;
    EXPECT_EQ(answers.examNo, "") << data;
  }
  platform.server.AddFault(devserver::Fault::Envelope(kValidPath, 500, "服务繁忙"));
  // A platform error comes back as its negated code, 500 as -500, with the platform's own message
  // passed on.
  EXPECT_EQ(Commit("20240001"), -500);
  EXPECT_EQ(editor->m_strMessage, "服务繁忙");
  EXPECT_TRUE(kit->MessageBoxes().empty());
}

// The commit has to wait in a loop that still dispatches events. If it blocked the thread, the 200
// ms timer could not fire within the 1500 ms delay, and checking would be false again before the
// timer ran.
TEST_F(ExamNoTest, TheUiThreadKeepsServingWhileACheckWaitsForASlowReply) {
  ShowPaper("c-math");
  platform.server.AddFault(devserver::Fault::Delay(kValidPath, 1500));
  bool checking = false, servedDuringCheck = false, secondRefused = false;
  QTimer::singleShot(200, [&] {
    servedDuringCheck = checking;
    // A second commit meanwhile starts nothing.
    secondRefused = editor->SyncStudent(answers, false, 0, "s-1", "", false) == -1 &&
                    editor->m_strMessage.empty();
  });
  checking = true;
  kit->AnswerMessageBoxes({IDOK});
  const int result = Commit("20240001");
  checking = false;
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(servedDuringCheck);
  EXPECT_TRUE(secondRefused);
  EXPECT_EQ(Sent(kValidPath), 1u);
  // Each showing of the overlay must be paired with a hiding, so an odd number of entries would
  // mean that it was left on.
  EXPECT_EQ(host->busy.size() % 2, 0u) << "the overlay came and went";
}

} // namespace
