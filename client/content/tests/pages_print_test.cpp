// The label page against devserver and a private print system: schools, rooms and rows
// cascade, the category combo, the rows' order, ticking, search, copies, a printed job laid
// out with the margins saved on the settings page, leaving while printing, and the CSV
// import as the operator meets it (questions, errors, the previous import kept).
#include "pages_fixture.h"
#include "pages_platform.h"

#include <content/contentconfig.h>
#include <content/contentprint.h>
#include <control/labelgeometry.h>
#include <control/testing/private_cupsd.h>
#include <test_files.h>

#include <ui/button.h>

#include <win/desktop.h>

#include <regex>

using namespace pagetest;
using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// Adds the label tests' exams to the shared fixture. Only e-1 has rooms and examinees, and both
// belong to its school s-1, so s-2 serves as the school without rooms. e-2 has no schools, which
// leaves the import tests with nothing but the file's rows to show. The tests pick exams by combo
// index 0, 1 and 2 for e-1, e-2 and e-4, so adding an exam before or between these shifts them.
Json::Value LabelFixture() {
  Json::Value fixture = TestFixture();
  auto exam = [](const char *id, const char *name, bool split, int level, const char *org) {
    return Row({{"id", id},
                {"name", name},
                {"hasSplit", split},
                {"level", level},
                {"orgId", org},
                {"state", 3},
                {"gradeName", "高一"}});
  };
  // hasSplit decides whether the page shows the category combo ComboSubject: e-1 shows it, the two
  // exams below hide it.
  fixture["exams"].append(exam("e-1", "期中考试", true, 1, "area-3"));
  fixture["exams"].append(exam("e-2", "月考", false, 1, "area-3"));
  // Level 4 together with an organisation other than the account's area-3 makes the page restrict
  // the school list to the user's own school.
  fixture["exams"].append(exam("e-4", "联考", false, 4, "org-city"));
  for (const char *examId : {"e-1", "e-2", "e-4"})
    fixture["courses"].append(Row({{"examId", examId},
                                   {"courseId", std::string("c-") + examId},
                                   {"courseName", "语文"},
                                   {"paperTemplateId", "t-1"}}));
  fixture["schools"].append(Row({{"examId", "e-1"}, {"orgId", "s-1"}, {"schoolName", "一中"}}));
  fixture["schools"].append(Row({{"examId", "e-1"}, {"orgId", "s-2"}, {"schoolName", "二中"}}));
  // The school's id equals the area id teacher01 signs in with, so this row must survive the
  // own-school restriction while s-9 below must not.
  fixture["schools"].append(Row({{"examId", "e-4"}, {"orgId", "area-3"}, {"schoolName", "本校"}}));
  fixture["schools"].append(Row({{"examId", "e-4"}, {"orgId", "s-9"}, {"schoolName", "外校"}}));
  // As text "10" sorts before "9", so the expected combo order 9, 10 also rules out a plain string
  // sort.
  for (const char *room : {"9", "10"})
    fixture["rooms"].append(Row({{"examId", "e-1"}, {"schoolId", "s-1"}, {"examRoomNo", room}}));
  auto student = [](const char *examNo, const char *name, const char *room, const char *seat,
                    int category) {
    return Row({{"examId", "e-1"},
                {"schoolId", "s-1"},
                {"schoolName", "一中"},
                {"examNo", examNo},
                {"name", name},
                {"examRoomNo", room},
                {"seatNo", seat},
                {"className", "高一(1)班"},
                {"artCategory", category}});
  };
  // The rows are added in exam-number order, which differs from the order the page must show.
  // Seats "10" and "2" in room 10 tell a numeric sort from a text sort, and the blank room and
  // blank seat cover the values that go last. Two examinees share the name 张三, so a search by name
  // has to settle on one of them.
  fixture["students"].append(student("20250001", "张三", "10", "10", 1));
  fixture["students"].append(student("20250002", "李四", "", "", 2));
  fixture["students"].append(student("20250003", "王五", "10", "2", 0));
  fixture["students"].append(student("20250004", "赵六", "9", "5", 1));
  fixture["students"].append(student("20250005", "张三", "9", "", 2));
  return fixture;
}

// Shows what the tests read of the label page.
class PrintProbe : public ContentPrint {
public:
  using ContentBase::m_pComboExam;
  using ContentPrint::ContentPrint;
  using ContentPrint::m_bPrinting;
  using ContentPrint::TickedLabels;
};

// Base of the label page tests. It holds the signed-in platform and offers readers that turn the
// page's list into plain vectors, so a test can compare rows, exam numbers and ticks in one
// assertion.
class LabelPage : public PageTest {
protected:
  // The server has to run before the sign-in, because the client's settings are made from it in
  // Start. A failed sign-in is a fatal gtest failure inside SetUp, so the test body is skipped
  // while TearDown still runs.
  void SetUp() override {
    PageTest::SetUp();
    m_platform.Start(LabelFixture());
    m_platform.SignIn("teacher01", "Secret#2024");
  }
  // The page closes while the platform client is still installed, and Settle lets its pending work
  // finish. Stopping the platform first would pull the client away from a page that may still be
  // using it.
  void TearDown() override {
    host->ClosePage();
    Settle();
    m_platform.Stop();
    PageTest::TearDown();
  }

  // The exam reaches the page through g_strChosenIds[0], so the id must be set before the page is
  // constructed. The host adopts the page and the tests close it with host->ClosePage(); nothing
  // here deletes the pointer.
  PrintProbe *OpenExam(const char *examId) {
    g_strChosenIds[0] = examId;
    auto *page = new PrintProbe(&host->Task());
    host->Adopt(page);
    Settle();
    return page;
  }
  CListUI *List(ContentBase *page) { return Find<CListUI>(page, "ListResult"); }
  // Takes just the list items named "ResultDetail", so the "暂无数据" placeholder does not count as a
  // row. An empty result here therefore does not mean that the list control has no items.
  std::vector<CControlUI *> Rows(ContentBase *page) {
    std::vector<CControlUI *> rows;
    for (int i = 0; i < List(page)->GetCount(); ++i)
      if (List(page)->GetItemAt(i)->GetName() == "ResultDetail")
        rows.push_back(List(page)->GetItemAt(i));
    return rows;
  }
  // A row carries its exam number as user data, which lets the tests check order without depending
  // on a text column.
  std::vector<std::string> ExamNumbers(ContentBase *page) {
    std::vector<std::string> numbers;
    for (CControlUI *row : Rows(page))
      numbers.push_back(row->GetUserData());
    return numbers;
  }
  // The tick state is the row's tag: 1 when ticked, 0 when not.
  std::vector<int> Ticks(ContentBase *page) {
    std::vector<int> ticks;
    for (CControlUI *row : Rows(page))
      ticks.push_back(static_cast<int>(row->GetTag()));
    return ticks;
  }
  std::string Text(ContentBase *page, const char *name) { return Find(page, name)->GetText(); }
  // The printer names arrive some time after the page opens, so this pumps events until the combo
  // has an entry. Clicking print earlier would test a page without a printer.
  void WaitForPrinters(ContentBase *page) {
    PumpUntil([&] { return Find<CComboUI>(page, "ComboPrinter")->GetCount() > 0; });
    Settle();
  }

  SignedInPlatform m_platform;
  // A shorthand for the server inside m_platform. Members are initialised in declaration order, so
  // it has to stay below m_platform.
  devserver::DevServer &m_server = m_platform.server;
};

TEST_F(LabelPage, SchoolsRoomsAndRowsCascadeInRoomAndSeatOrder) {
  PrintProbe *page = OpenExam("e-1");
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboSchool")), (std::vector<std::string>{"一中", "二中"}));
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboRoom")),
            (std::vector<std::string>{"全部", "9", "10"}));
  EXPECT_EQ(ExamNumbers(page),
            (std::vector<std::string>{"20250004", "20250005", "20250003", "20250001", "20250002"}))
      << "room 9 (the row without a seat last in it), room 10 seat 2, seat 10, then no room";
  EXPECT_EQ(Text(page, "LabelTotal"), "5");
  EXPECT_TRUE(Find(page, "ComboSubject")->IsVisible()) << "a split exam";
  // This is the second row, 20250005, chosen because its seat is blank. Column 1 holds the row
  // number counted from 1, hence "2", and column 7, the seat, must come out empty rather than as a
  // zero.
  auto *first = dynamic_cast<CListTextElementUI *>(Rows(page)[1]);
  EXPECT_EQ(std::string(first->GetText(1)), "2");
  EXPECT_EQ(std::string(first->GetText(2)), "一中");
  EXPECT_EQ(std::string(first->GetText(4)), "20250005");
  EXPECT_EQ(std::string(first->GetText(5)), "张三");
  EXPECT_EQ(std::string(first->GetText(7)), "");
  // The fixture gives this examinee artCategory 2, which the page shows as 理科.
  EXPECT_EQ(std::string(first->GetText(8)), "理科");
  EXPECT_EQ(std::string(first->GetText(9)), "高一(1)班");
  EXPECT_EQ(host->busy.back(), 0u) << "the overlay is gone";

  // A room narrows the rows; the category filter asks the platform again.
  Pick(Find<CComboUI>(page, "ComboRoom"), 2);
  // Index 2 of the room combo is "10", after "全部" and "9". Its two examinees come by seat, 2
  // before 10.
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"20250003", "20250001"}));
  Pick(Find<CComboUI>(page, "ComboSubject"), 1);
  // Index 1 keeps artCategory 1. Of the two rows in room 10, 20250003 has category 0 and drops
  // out.
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"20250001"}));

  // A school without rooms lists only "全部" and asks for no rows until it is chosen.
  const std::size_t asked = m_server.RequestsTo("/mark/api/scanner/student_page").size();
  Pick(Find<CComboUI>(page, "ComboSchool"), 1);
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboRoom")), (std::vector<std::string>{"全部"}));
  // The count was taken before the school changed, so an equal count shows that the change alone
  // sent no row request.
  EXPECT_EQ(m_server.RequestsTo("/mark/api/scanner/student_page").size(), asked);
  Pick(Find<CComboUI>(page, "ComboRoom"), 0);
  // Choosing "全部" sends exactly one request, even though the school turns out to have no
  // examinees.
  EXPECT_EQ(m_server.RequestsTo("/mark/api/scanner/student_page").size(), asked + 1);
  EXPECT_TRUE(Rows(page).empty());
  // The placeholder is an ordinary list item at index 0, which is why Rows is empty while the list
  // is not.
  EXPECT_EQ(List(page)->GetItemAt(0)->GetText(), "暂无数据");

  // An exam without the split hides the category; a school-level exam of another area
  // lists the user's own school only.
  Pick(page->m_pComboExam, 1);
  EXPECT_FALSE(Find(page, "ComboSubject")->IsVisible());
  // Index 2 is e-4: 外校 is in the fixture for this exam but must not be offered.
  Pick(page->m_pComboExam, 2);
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboSchool")), (std::vector<std::string>{"本校"}));
}

TEST_F(LabelPage, RowsAreTickedOneByOneAllInvertedFromARowOnAndFoundBySearch) {
  PrintProbe *page = OpenExam("e-1");
  ASSERT_EQ(Rows(page).size(), 5u);
  EXPECT_FALSE(Find(page, "ButtonBehand")->IsEnabled()) << "until a row has the focus";
  // Link 0 of a row is its tick cell; clicking it toggles that one row and updates the counter.
  ASSERT_TRUE(kit->ClickLink(Rows(page)[1], 0));
  Settle();
  EXPECT_EQ(Ticks(page), (std::vector<int>{0, 1, 0, 0, 0}));
  EXPECT_EQ(Text(page, "LableSelected"), "1");
  // The tick is also drawn, so the row's background image has to change along with its tag.
  EXPECT_NE(std::string(Rows(page)[1]->GetBkImage()).find("CTRL_CHECK3_SELECT"), std::string::npos);

  kit->Click(Find(page, "OptionCheckAll"));
  EXPECT_EQ(Ticks(page), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(Text(page, "LableSelected"), "5");
  kit->Click(Find(page, "OptionCheckReserve"));
  // Inverting works row by row: with all five ticked, the result is none ticked and a counter of
  // 0.
  EXPECT_EQ(Ticks(page), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Text(page, "LableSelected"), "0");

  // Search selects the first row with the exam number or name and enables "选其后".
  Find(page, "EditSearch")->SetText("张三");
  kit->Click(Find(page, "ButtonSearch"));
  // Both 20250005 and 20250001 are named 张三. The search goes through the list in display order, so
  // it stops at row 1, not at the lower exam number in row 3.
  EXPECT_EQ(List(page)->GetCurSel(), 1);
  Find(page, "EditSearch")->SetText("20250001");
  kit->Click(Find(page, "ButtonSearch"));
  EXPECT_EQ(List(page)->GetCurSel(), 3);
  EXPECT_TRUE(Find(page, "ButtonBehand")->IsEnabled());
  kit->Click(Find(page, "ButtonBehand"));
  // The ticking starts at the selected row and includes it: with row 3 selected, rows 3 and 4 are
  // ticked and the rows above stay as they were.
  EXPECT_EQ(Ticks(page), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(Text(page, "LableSelected"), "2");
  // Using the button disables it again, so a new row has to be chosen before it can be used a
  // second time.
  EXPECT_FALSE(Find(page, "ButtonBehand")->IsEnabled());

  // A room's choice starts the ticks anew.
  Pick(Find<CComboUI>(page, "ComboRoom"), 1);
  EXPECT_EQ(Text(page, "LableSelected"), "0");
}

// Ticks are made on one school's rows and the school is then changed twice, once to a school
// without rooms and once with the room request failing. In both cases the old rows must leave the
// list and the set handed to printing, not just the screen.
TEST_F(LabelPage, ASchoolChangeLeavesNoRowOrTickOfThePreviousSchool) {
  PrintProbe *page = OpenExam("e-1");
  kit->Click(Find(page, "OptionCheckAll"));
  ASSERT_EQ(Text(page, "LableSelected"), "5");

  // 二中 has no rooms: nothing is listed until "全部" is chosen, and nothing is ticked.
  Pick(Find<CComboUI>(page, "ComboSchool"), 1);
  EXPECT_TRUE(Rows(page).empty());
  EXPECT_EQ(Text(page, "LabelTotal"), "0");
  EXPECT_EQ(Text(page, "LableSelected"), "0");
  EXPECT_TRUE(page->TickedLabels().empty()) << "打印 would print the other school's labels";
  // Ticking all on an empty list must leave the counter at 0, so the placeholder is not counted as
  // a row.
  kit->Click(Find(page, "OptionCheckAll"));
  EXPECT_EQ(Text(page, "LableSelected"), "0");

  // A room request that fails leaves no row of the school before either.
  Pick(Find<CComboUI>(page, "ComboSchool"), 0);
  // Going back to the first school reloads its five rows, which gives the failing change below
  // something to leave behind.
  ASSERT_EQ(Rows(page).size(), 5u);
  kit->Click(Find(page, "OptionCheckAll"));
  // The fault is armed just before the school change, because that change is what sends the room
  // request.
  m_server.AddFault(devserver::Fault::Status("/mark/api/scanner/find_exam_room_list", 502));
  Pick(Find<CComboUI>(page, "ComboSchool"), 1);
  EXPECT_TRUE(Rows(page).empty());
  EXPECT_EQ(Text(page, "LabelTotal"), "0");
  EXPECT_TRUE(page->TickedLabels().empty());
}

// Opens the page once per case with one request made to fail, and checks that the reason is shown
// in a message box. An empty list alone would look like a school without examinees.
TEST_F(LabelPage, AFailedSchoolOrRoomRequestSaysWhyInsteadOfNoExaminees) {
  struct Case {
    const char *what;
    devserver::Fault fault;
    const char *shown;
  };
  // The school list address ends with the exam id, so these faults fit e-1 and no other exam.
  const std::string schools = "/exam/api/query/list_schools/e-1";
  const std::string rooms = "/mark/api/scanner/find_exam_room_list";
  const Case cases[] = {
      {"schools: the platform's message", devserver::Fault::Envelope(schools, 500, "学校查询失败"),
       "错误: 学校查询失败"},
      {"schools: no answer", devserver::Fault::Status(schools, 502), "错误: 网络异常，请重试"},
      {"rooms: the platform's message", devserver::Fault::Envelope(rooms, 500, "考场查询失败"),
       "错误: 考场查询失败"},
      // Held back past the 1 s stall time-out set below.
      {"rooms: a time-out", devserver::Fault::Delay(rooms, 2500), "错误: 网络异常，请重试"},
  };
  PlatformSettings settings = SettingsFor(m_server);
  // One second is well under the 2500 ms delay of the last case, so that request is given up while
  // the server still holds it back. The platform's Stop puts the default transport options back.
  settings.transport.stallTimeoutSeconds = 1;
  net::SetTransportOptions(settings.transport);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // No faults are cleared between cases. The room cases need the school list to answer again, so
    // the loop relies on a fault being used up by the request it hits.
    m_server.AddFault(c.fault);
    // The boxes add up over the whole test, so the case compares with the count before its own
    // page opened. Exactly one more means the failure is reported once.
    const std::size_t before = kit->MessageBoxes().size();
    PrintProbe *page = OpenExam("e-1");
    ASSERT_EQ(kit->MessageBoxes().size(), before + 1);
    EXPECT_EQ(LastBox(), c.shown);
    EXPECT_TRUE(Rows(page).empty());
    // The list may hold items, but none may say "暂无数据", which would claim that the platform
    // answered with no examinees.
    for (int i = 0; i < List(page)->GetCount(); ++i)
      EXPECT_NE(List(page)->GetItemAt(i)->GetText(), "暂无数据");
    EXPECT_EQ(host->busy.back(), 0u) << "the overlay is gone";
    host->ClosePage();
    Settle();
  }
}

// Adds a print system with one queue. gtest constructs the fixture's members before SetUp and
// destroys them after TearDown, so the queue is there before a page opens and until after it has
// closed.
class LabelPrinting : public LabelPage {
protected:
  LabelPrinting() : m_cupsd(std::vector<TestQueue>{{"zebra", "ZDesigner GT800 (EPL)"}}) {}
  PrivateCupsd m_cupsd;
};

TEST_F(LabelPrinting, CopiesAndTicksAreCheckedBeforeAnythingPrints) {
  PrintProbe *page = OpenExam("e-1");
  WaitForPrinters(page);
  EXPECT_TRUE(Find(page, "ButtonPrint")->IsEnabled());
  // The leading number of the text is what counts: "3abc" is taken as 3 copies, as the question
  // text below shows.
  Find(page, "EditCopies")->SetText("3abc");
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find(page, "ButtonPrint"));
  Settle();
  // Nothing is ticked yet, so confirming the paper question leads to an error. The question is box
  // 0 and the error is the last box.
  EXPECT_EQ(LastBox(), "错误: 没有打印数据");
  EXPECT_EQ(kit->MessageBoxes().at(0).text,
            "请确认打印机内的标签纸是否是：\n50mmx20mm 双排\n打印份数： 3");

  kit->Click(Find(page, "OptionCheckAll"));
  // Zero, a negative number and text without a leading number share one message. The rows are
  // ticked by now, so the missing-data error cannot hide it.
  for (const char *copies : {"0", "-2", "abc"}) {
    Find(page, "EditCopies")->SetText(copies);
    kit->AnswerMessageBoxes({IDYES});
    kit->Click(Find(page, "ButtonPrint"));
    Settle();
    EXPECT_EQ(LastBox(), "错误: 打印份数必须是大于0的正整数") << copies;
  }
  // Declining the question prints nothing.
  kit->AnswerMessageBoxes({IDNO});
  kit->Click(Find(page, "ButtonPrint"));
  Settle();
  // The captured jobs cover the whole test, so this also shows that none of the rejected attempts
  // above reached the printer.
  EXPECT_TRUE(m_cupsd.CapturedJobs("zebra").empty());
}

// Joins two pages through the stored settings: the margin is saved on the settings page, that page
// is closed, and the label page must then use it. The captured job is read as text to check the
// order, the copies and the width.
TEST_F(LabelPrinting, AJobHoldsTheTickedRowsInOrderEachCopiesTimesWithTheSavedMargins) {
  // The settings page stores a right margin of 10 mm for "50mmx20mm 单排".
  auto *config = new ContentConfig(&host->Task());
  host->Adopt(config);
  Settle();
  dynamic_cast<CListUI *>(config->FindSubControl("ListPage"))->SelectItem(1);
  Settle();
  // Index 1 is the single-row paper. The label page must choose the same index in ComboPaper
  // below, or the saved margin would belong to another paper.
  Pick(dynamic_cast<CComboUI *>(config->FindSubControl("ComboLabelSize")), 1);
  config->FindSubControl("EditLabelRight")->SetText("10");
  kit->Click(config->FindSubControl("ButtonFinish"));
  Settle();
  // The rest of the test makes sense only with the margin stored, so a failed save ends it here.
  ASSERT_EQ(LastBox(), "结果: 保存成功");
  host->ClosePage();
  Settle();

  PrintProbe *page = OpenExam("e-1");
  WaitForPrinters(page);
  Pick(Find<CComboUI>(page, "ComboPaper"), 1);
  // The rows are ticked out of order on purpose. The job must follow the list, so clicking 3, 1, 4
  // has to print rows 1, 3, 4.
  for (int row : {3, 1, 4})
    ASSERT_TRUE(kit->ClickLink(Rows(page)[static_cast<std::size_t>(row)], 0));
  Settle();
  Find(page, "EditCopies")->SetText("2");
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find(page, "ButtonPrint"));
  Settle();
  EXPECT_EQ(kit->MessageBoxes().back().text,
            "请确认打印机内的标签纸是否是：\n50mmx20mm 单排\n打印份数： 2");
  // The flag has to drop once the job is done; while it is set, closing the page brings up a
  // question.
  EXPECT_FALSE(page->m_bPrinting);

  const auto jobs = m_cupsd.CapturedJobs("zebra");
  ASSERT_EQ(jobs.size(), 1u);
  std::vector<std::string> printed;
  // Matches just the text field at one fixed position that holds nothing but digits, the exam
  // number. A change to the label layout has to be carried over here, or the list of printed
  // numbers comes out empty.
  const std::regex text(R"(\^FO20,20\^AON,15,12\^FD([0-9]+)\^FS)");
  for (std::sregex_iterator at(jobs[0].begin(), jobs[0].end(), text), end; at != end; ++at)
    printed.push_back((*at)[1]);
  // The ticked rows in list order, the whole set once per copy.
  EXPECT_EQ(printed, (std::vector<std::string>{"20250005", "20250001", "20250002", "20250005",
                                               "20250001", "20250002"}));
  // The 10 mm saved above come on top of the 50 mm of the paper, so the job must give the width of
  // 60 mm in dots.
  const int width = static_cast<int>(LabelGeometry::MmToDots(50 + 10, 203));
  EXPECT_NE(jobs[0].find("^PW" + std::to_string(width) + "^LL"), std::string::npos)
      << "the label widened by the saved right margin";
}

// Two printers of the supported kind.
class LabelPrintingTwoPrinters : public LabelPage {
protected:
  LabelPrintingTwoPrinters()
      : m_cupsd(std::vector<TestQueue>{{"zebra", "ZDesigner GT800 (EPL)"},
                                       {"zebra_b", "ZDesigner GT800 (EPL)"}}) {}
  PrivateCupsd m_cupsd;
};

TEST_F(LabelPrintingTwoPrinters, AJobGoesToThePrinterChosenWhenPrintWasClicked) {
  PrintProbe *page = OpenExam("e-1");
  WaitForPrinters(page);
  auto *printers = Find<CComboUI>(page, "ComboPrinter");
  // With one printer the change further down would have no other entry to move to, so the count is
  // required first.
  ASSERT_EQ(printers->GetCount(), 2);
  // The order of the queues in the combo is not assumed. The index of "zebra" is looked up, and 1
  // - zebra is then the other printer.
  const int zebra = printers->GetItemAt(0)->GetText() == "zebra" ? 0 : 1;
  Pick(printers, zebra);
  kit->Click(Find(page, "OptionCheckAll"));
  Find(page, "EditCopies")->SetText("1");
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find(page, "ButtonPrint"));
  // There is no Settle between the click and this line, so the selection changes before the job's
  // remaining events have run. The job must keep the printer that was selected at the click.
  printers->SelectItem(1 - zebra); // while the job is on its way
  Settle();
  EXPECT_FALSE(page->m_bPrinting);
  EXPECT_EQ(m_cupsd.CapturedJobs("zebra").size(), 1u);
  EXPECT_TRUE(m_cupsd.CapturedJobs("zebra_b").empty());
}

TEST_F(LabelPage, LeavingWhilePrintingAsksFirst) {
  PrintProbe *page = OpenExam("e-1");
  // The flag is set by hand, so the question can be tested without a printer or a real job.
  page->m_bPrinting = true;
  kit->AnswerMessageBoxes({IDNO});
  // A close that the operator declines returns -1 and the same page stays with the host; a close
  // that goes through returns 0.
  EXPECT_EQ(host->ClosePage(), -1);
  EXPECT_EQ(LastBox(), "提示: 正在打印中，是否终止打印？");
  EXPECT_EQ(host->Page(), page);
  kit->AnswerMessageBoxes({IDYES});
  EXPECT_EQ(host->ClosePage(), 0);
}

// The CSV import as the operator meets it.
class LabelImport : public LabelPage {
protected:
  // Replaces just the file dialog and keeps the other current providers. The callback returns
  // m_chosen, or no value when it is empty, which stands for a cancelled dialog.
  void SetUp() override {
    LabelPage::SetUp();
    Providers providers = CurrentProviders();
    providers.openFile = [this](const OpenFileRequest &) -> std::optional<std::string> {
      if (m_chosen.empty())
        return std::nullopt;
      return m_chosen;
    };
    m_providers.emplace(providers);
  }
  // The replaced callback captures this fixture, so it is removed before anything else is torn
  // down.
  void TearDown() override {
    m_providers.reset();
    LabelPage::TearDown();
  }
  // Writes the lines as a spreadsheet saves them (CRLF) and imports the file.
  void Import(ContentBase *page, const std::vector<std::string> &lines,
              std::deque<int> answers = {}) {
    std::string text;
    for (const std::string &line : lines)
      text += line + "\r\n";
    // The counter gives each import a file of its own, import1.csv, import2.csv and so on, so a
    // later import does not overwrite an earlier file.
    m_chosen = (m_files.path() / ("import" + std::to_string(++m_count) + ".csv")).string();
    testfiles::WriteText(m_chosen, text);
    // The help text is the first box of an import, so its answer goes in front and the caller's
    // answers start with the second box. The queue is passed by value, so the caller's copy stays
    // unchanged.
    answers.push_front(IDYES); // the help text
    kit->AnswerMessageBoxes(answers);
    kit->Click(Find(page, "ButtonImport"));
    Settle();
  }

  testfiles::TempFolder m_files;
  std::string m_chosen;
  int m_count = 0;
  std::optional<ScopedProviders> m_providers;
};

TEST_F(LabelImport, ImportedRowsAreFilteredBySchoolCategoryAndRoomOnThisComputer) {
  PrintProbe *page = OpenExam("e-2");
  Import(page, {"学校名称,准考证号,姓名,科类,考室,座位编号,班级名称,科目",
                "一中,1001,张三,文科,01,1,1班,语文", "一中,1002,李四,理科,02,2,1班,语文",
                "二中,1003,王五,文科,01,3,2班,数学", "三中,1004,赵六,,05,4,3班,数学"});
  const auto &help = kit->MessageBoxes().at(0);
  EXPECT_EQ(help.caption, "提示");
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // these lines and leaves the rest of the help open.
  EXPECT_EQ(help.text.rfind(
                "请检查CSV文件的头部字段名是否与以下字段名一致:\n准考证号*\n姓名*\n学校名称\n", 0),
            0u);
  EXPECT_EQ(kit->MessageBoxes().size(), 1u) << "no question: every column is there";
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboSchool")),
            (std::vector<std::string>{"全部", "一中", "二中", "三中"}));
  EXPECT_TRUE(Find(page, "ComboSubject")->IsVisible()) << "the file has 科类";
  EXPECT_TRUE(Texts(Find<CComboUI>(page, "ComboRoom")).empty()) << "全部 of several schools";
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"1001", "1002", "1003", "1004"}));
  EXPECT_EQ(Text(page, "LabelTotal"), "4");
  EXPECT_EQ(std::string(dynamic_cast<CListTextElementUI *>(Rows(page)[0])->GetText(10)), "语文");
  // Taken after the import, so the filter choices below must not add a row request to this count.
  const std::size_t asked = m_server.RequestsTo("/mark/api/scanner/student_page").size();

  Pick(Find<CComboUI>(page, "ComboSchool"), 1);
  // The room names keep the file's spelling, leading zero included, and belong to the chosen
  // school: "05" of 三中 is missing here.
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboRoom")),
            (std::vector<std::string>{"全部", "01", "02"}));
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"1001", "1002"}));
  Pick(Find<CComboUI>(page, "ComboRoom"), 2);
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"1002"}));
  Pick(Find<CComboUI>(page, "ComboRoom"), 0);
  Pick(Find<CComboUI>(page, "ComboSubject"), 2);
  // Index 2 is 理科. Of the two rows of 一中, 1002 is the one with that category.
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"1002"}));
  Pick(Find<CComboUI>(page, "ComboSubject"), 0);
  Pick(Find<CComboUI>(page, "ComboSchool"), 3);
  Pick(Find<CComboUI>(page, "ComboSubject"), 1);
  // The one row of 三中 has no 科类, so a chosen category leaves it out.
  EXPECT_TRUE(Rows(page).empty()) << "a filter that matches nothing";
  EXPECT_EQ(Text(page, "LabelTotal"), "0");
  EXPECT_EQ(m_server.RequestsTo("/mark/api/scanner/student_page").size(), asked)
      << "imported rows are filtered here";
}

TEST_F(LabelImport, MissingColumnsAreAskedForAndFailuresKeepThePreviousImport) {
  PrintProbe *page = OpenExam("e-2");
  // Only the required columns and the school: No to each optional question goes on.
  Import(page, {"姓名,准考证号,学校名称", "张三,1001,一中", "李四,1002,一中"},
         {IDNO, IDNO, IDNO, IDNO, IDNO});
  // The header has three of the eight columns, so five optional ones are asked about. Together
  // with the help text that makes six boxes.
  ASSERT_EQ(kit->MessageBoxes().size(), 6u);
  EXPECT_EQ(kit->MessageBoxes()[1].text,
            "CSV文件头部没有找到‘科类’字段\n如果命名方式不一致, 请修改\n是否修改？");
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"1001", "1002"}));
  // The category filter follows the columns of the file: without 科类 there is nothing to filter by.
  EXPECT_FALSE(Find(page, "ComboSubject")->IsVisible());
  EXPECT_EQ(std::string(dynamic_cast<CListTextElementUI *>(Rows(page)[0])->GetText(6)), "");

  // Yes to a question stops: the previous import stays.
  Import(page, {"姓名,准考证号", "王五,2001"}, {IDYES});
  // The new file was readable, but the import stopped at the question, so its row 2001 must not
  // appear beside or instead of the old ones.
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"1001", "1002"}));

  // A required column missing, and a file with two bad lines: an error, nothing changes.
  Import(page, {"准考证号,学校名称", "2001,一中"});
  // A missing required column is an error straight away, without the question that an optional
  // column gets.
  EXPECT_EQ(LastBox(), "错误: CSV文件头部没有找到‘姓名’字段\n如果命名方式不一致, 请修改");
  Import(page, {"准考证号,姓名,学校名称,科类,考室,座位编号,班级名称,科目", "3001,甲,一中,,1,1,,",
                "30x2,乙,一中,,1,2,,", "3003,丙", "3004,丁,一中,,1,4,,"});
  EXPECT_EQ(LastBox(), "错误: CSV文件第3行准考证号不是纯数字\nCSV文件第4行数据缺少字段");
  EXPECT_EQ(ExamNumbers(page), (std::vector<std::string>{"1001", "1002"}));
  EXPECT_EQ(Text(page, "LabelTotal"), "2");

  // A cancelled file dialog says so.
  m_chosen.clear();
  // The Import helper would choose a file again, so the help text is answered and the button
  // clicked directly here.
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find(page, "ButtonImport"));
  Settle();
  EXPECT_EQ(LastBox(), "错误: 获取文件失败");

  // A file with only its header imports nothing and leaves the school filter empty.
  Import(page, {"准考证号,姓名,学校名称,科类,考室,座位编号,班级名称,科目"});
  // Unlike the failures above, this import succeeds and replaces the previous one. The filter does
  // not even hold "全部".
  EXPECT_TRUE(Texts(Find<CComboUI>(page, "ComboSchool")).empty());
  EXPECT_TRUE(Rows(page).empty());
  EXPECT_EQ(Text(page, "LabelTotal"), "0");

  // Choosing an exam again leaves the import.
  Pick(page->m_pComboExam, 0);
  // Index 0 is e-1, whose schools and five examinees come from the platform again.
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboSchool")), (std::vector<std::string>{"一中", "二中"}));
  EXPECT_EQ(Rows(page).size(), 5u);
}

} // namespace
