// The exam list against devserver: exams in the platform's order with the first open,
// opening and closing, the course rows' cells, the pending-upload link, the course buttons,
// and the empty, failed and timed-out loads.
#include "pages_fixture.h"

#include <content/collapseui.h>
#include <content/contentexam.h>
#include <network_test_support.h>
#include <store/localdatabase.h>

#include <ui/button.h>

using namespace pagetest;
using namespace DuiLib;

namespace {

// Only the id, name and level vary between the exams. The level decides the layout of the course
// rows: 4 brings the own-school cells, 1 leaves them out.
Json::Value ExamRow(const char *id, const char *name, int level) {
  Json::Value exam(Json::objectValue);
  exam["id"] = id;
  exam["name"] = name;
  exam["gradeName"] = "高一";
  exam["schoolCount"] = 12;
  exam["startTime"] = "2025-03-10 08:00:00";
  exam["orgId"] = "org-1";
  exam["level"] = level;
  exam["state"] = 3;
  return exam;
}

// The template id is derived from the course id, "c-2" giving "t-c-2", so an assert can tell the
// two apart. The own-school counts are the same for each course, 7 of 20 or 35%.
Json::Value CourseRow(const char *examId, const char *id, const char *name, int scan, int total,
                      bool related, bool set) {
  Json::Value course(Json::objectValue);
  course["examId"] = examId;
  course["courseId"] = id;
  course["courseName"] = name;
  course["paperTemplateId"] = std::string("t-") + id;
  course["scanCount"] = scan;
  course["totalCount"] = total;
  course["schoolScanCount"] = 7;
  course["schoolTotalCount"] = 20;
  course["hasRelatedAnswerCard"] = related;
  course["hasSetTemplate"] = set;
  return course;
}

// Each test gets its own server and client. SetUp starts the server and points the client at it;
// OpenAs signs in, installs the client and opens the page. The user role, user id and transport
// options live outside the fixture, so TearDown has to put them back or the next test would start
// with them.
class ExamList : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    Json::Value fixture = TestFixture();
    // Listed as the platform orders them, not by id.
    fixture["exams"].append(ExamRow("e-b", "期中联考", 4));
    fixture["exams"].append(ExamRow("e-a", "月考", 1));
    fixture["exams"].append(ExamRow("e-c", "期末考试", 1));
    // c-2 stands before c-1, and the tests rely on that order when they take row 0 as 数学. Its 37
    // of 120 is 30.83%, which shows whether the page cuts or rounds.
    fixture["courses"].append(CourseRow("e-b", "c-2", "数学", 37, 120, true, true));
    // A total of 0 makes the percentage a division by zero unless the page handles it.
    fixture["courses"].append(CourseRow("e-b", "c-1", "语文", 0, 0, false, true));
    fixture["courses"].append(CourseRow("e-a", "c-9", "英语", 5, 10, false, false));
    m_server.Start(fixture);
    PlatformSettings settings = SettingsFor(m_server);
    // One second is short enough for the 4000 ms delay in the failed-load test to run into the
    // time-out. The same transport settings go to the client and to the net layer.
    settings.transport.stallTimeoutSeconds = 1;
    m_client.UseSettings(settings);
    net::SetTransportOptions(settings.transport);
  }
  // The page closes first and Settle lets its pending work run out while the client is still
  // installed. Only then is the installation withdrawn and the client's refresh thread stopped.
  void TearDown() override {
    host->ClosePage();
    Settle();
    m_installed.reset();
    m_client.StopRefreshThread();
    net::SetTransportOptions({});
    g_strUserRoles.clear();
    g_strUserId.clear();
    PageTest::TearDown();
  }

  // Signs in (teacher01 is an administrator: "XGLYX"; 13800138000 is not) and opens the page.
  Probe<ContentExam> *OpenAs(const char *account, const char *password) {
    std::string error, name, role, region, area;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A refused sign-in
    // therefore doesn't stop here; the page still opens and later checks fail too.
    EXPECT_EQ(m_client.Login(error, name, role, region, area, account, password), 200) << error;
    // The role must be in place before the page opens, since the pending links it builds depend on
    // whether the user is an administrator.
    g_strUserRoles = role;
    m_installed.emplace(m_client);
    auto *page = Open<ContentExam>();
    Settle();
    return page;
  }

  // The cast yields null if the control is absent or of another type, and the helpers below use
  // the result directly.
  CListUI *List(ContentBase *page) {
    return dynamic_cast<CListUI *>(page->FindSubControl("ListExam"));
  }
  CExamItem *Item(ContentBase *page, int index) {
    return dynamic_cast<CExamItem *>(List(page)->GetItemAt(index));
  }
  // Searches inside the given control only, so cells with the same name in other rows don't
  // interfere. The control must be a container.
  static CControlUI *Cell(CControlUI *in, const char *name) {
    return dynamic_cast<CContainerUI *>(in)->FindSubControl(name);
  }
  // The exam must be open: a closed one has no course container.
  static CContainerUI *CourseRowOf(CExamItem *item, int index) {
    return dynamic_cast<CContainerUI *>(item->CourseContainer()->GetItemAt(index));
  }
  // Counts from the server's start, so the request made when the page opens the first exam is
  // included.
  std::size_t CourseRequests(const std::string &examId) {
    return m_server.RequestsTo("/mark/api/scanner/list_courses/" + examId).size();
  }
  // Scans rows of this computer's store: (user, exam, course, pages still to upload).
  void StoreScans(
      std::initializer_list<std::tuple<const char *, const char *, const char *, int>> rows) {
    // The scans table must exist already, which is why the caller runs InitLocalDatabase first.
    // Rows go in one by one in list order, and the test expects their ids to count from 1. The
    // user, exam and course names are the same dummies in each row, so they can't tell rows apart.
    LocalDatabase db(ContentBase::GetLocalDatabasePath());
    for (const auto &[user, exam, course, waiting] : rows)
      db.Exec(
          {{"INSERT INTO scans (user_name, user_id, exam_id, exam_name, course_id, course_name, "
            "tobe_uploaded) VALUES ('n', ?, ?, 'x', ?, 'y', ?)",
            {std::string(user), std::string(exam), std::string(course),
             static_cast<std::int64_t>(waiting)}}});
  }

  // Members are destroyed in reverse order: the installation goes before the client it refers to,
  // and the server goes last.
  devserver::DevServer m_server;
  NetwkServer m_client;
  std::optional<ScopedNetwkServer> m_installed;
};

} // namespace

TEST_F(ExamList, ExamsComeInThePlatformsOrderWithTheFirstOpenAndTheHeightsFollow) {
  auto *page = OpenAs("13800138000", "Mobile#2024");
  CListUI *list = List(page);
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(Item(page, 0)->ExamId(), "e-b");
  EXPECT_EQ(Item(page, 1)->ExamId(), "e-a");
  EXPECT_EQ(Item(page, 2)->ExamId(), "e-c");
  EXPECT_EQ(list->GetExpandedItem(), 0);
  EXPECT_EQ(list->GetCurSel(), 0);
  // An exam is 100 high, plus 10 for the separator on all but the first, plus 100 for each course
  // while open. Thus e-b with two courses is 300, e-a is 110 closed and 210 open.
  EXPECT_EQ(Item(page, 0)->GetFixedHeight(), 100 + 2 * 100) << "the first has no separator";
  EXPECT_EQ(Item(page, 1)->GetFixedHeight(), 110);
  EXPECT_EQ(Item(page, 2)->GetFixedHeight(), 110);
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0})) << "the overlay came and went";
  EXPECT_TRUE(kit->MessageBoxes().empty());

  // ButtonExam opens another exam and closes the first; one open at a time.
  kit->Click(Cell(Item(page, 1), "ButtonExam"));
  Settle();
  EXPECT_EQ(list->GetExpandedItem(), 1);
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(Item(page, 0)->GetFixedHeight(), 100);
  // Closing drops the course rows altogether, so pointers to them must not be kept across a
  // toggle.
  EXPECT_EQ(Item(page, 0)->CourseContainer(), nullptr);
  EXPECT_EQ(Item(page, 1)->GetFixedHeight(), 110 + 100);

  // A release anywhere on the header toggles as the button does.
  auto *header = dynamic_cast<CCollapseUI *>(Cell(Item(page, 1), "ButtonExam")->GetParent());
  ASSERT_NE(header, nullptr);
  kit->Click(header);
  Settle();
  // -1 means no exam is open; closing one doesn't open another.
  EXPECT_EQ(list->GetExpandedItem(), -1);
  EXPECT_EQ(Item(page, 1)->GetFixedHeight(), 110);
  kit->Click(Cell(Item(page, 0), "ButtonExam"));
  Settle();
  EXPECT_EQ(list->GetExpandedItem(), 0);
  // One request came from the opening on load, the other from this click; the rows aren't kept in
  // between.
  EXPECT_EQ(CourseRequests("e-b"), 2u) << "reopening asks the platform again";
  EXPECT_EQ(Item(page, 0)->GetFixedHeight(), 300);
}

TEST_F(ExamList, CourseRowsShowCountsPercentagesOwnSchoolCellsAndTheTemplateState) {
  auto *page = OpenAs("13800138000", "Mobile#2024");
  CExamItem *school = Item(page, 0); // level 4
  ASSERT_TRUE(school->IsSchoolLevel());
  CContainerUI *math = CourseRowOf(school, 0);
  EXPECT_EQ(Cell(math, "ExamID")->GetText(), "【数学】");
  // The visible text and the user data of a cell are unrelated: this one shows the course name but
  // carries the exam id, the next shows the counts but carries the course id, and LayoutID carries
  // the template id.
  EXPECT_EQ(Cell(math, "ExamID")->GetUserData(), "e-b");
  EXPECT_EQ(Cell(math, "CourseID")->GetText(), "37/120");
  EXPECT_EQ(Cell(math, "CourseID")->GetUserData(), "c-2");
  // 37 * 100 / 120 is 30.83, cut to 30.
  EXPECT_EQ(Cell(math, "LayoutID")->GetText(), "扫描上传完成量(30%)");
  EXPECT_EQ(Cell(math, "LayoutID")->GetUserData(), "t-c-2");
  EXPECT_EQ(Cell(math, "SchCourseID")->GetText(), "7/20");
  EXPECT_EQ(Cell(math, "SchCourseID")->GetFixedXY().cx, 400);
  EXPECT_EQ(Cell(math, "SchLayoutID")->GetText(), "本校扫描上传完成量(35%)");
  // The own-school cells start at 400 and push the state text to 680; without them it stands at
  // 440, as the level 1 exam below shows.
  EXPECT_EQ(Cell(math, "CourseStateText")->GetFixedXY().cx, 680);
  EXPECT_EQ(Cell(math, "CourseStateText")->GetText(), "已关联答题卡，可前往试卷扫描");
  CContainerUI *chinese = CourseRowOf(school, 1);
  EXPECT_EQ(Cell(chinese, "LayoutID")->GetText(), "扫描上传完成量(0%)") << "nothing to count";
  EXPECT_EQ(Cell(chinese, "CourseStateText")->GetText(), "请扫描答题卡");

  // Opens e-a and thereby closes e-b, so math and chinese are not used from here on.
  kit->Click(Cell(Item(page, 1), "ButtonExam"));
  Settle();
  CContainerUI *english = CourseRowOf(Item(page, 1), 0);
  EXPECT_EQ(Cell(english, "SchCourseID"), nullptr) << "only school-level exams";
  EXPECT_EQ(Cell(english, "CourseStateText")->GetFixedXY().cx, 440);
  EXPECT_EQ(Cell(english, "CourseStateText")->GetText(), "模板设置未完成");
}

TEST(ExamItem, TheStateTextFollowsTheCardThenTheTemplate) {
  struct Case {
    bool related, set;
    const char *text;
  };
  // All four combinations. The first two give the same text: once a card is related, the template
  // flag no longer matters.
  for (const Case &c : {Case{true, true, "已关联答题卡，可前往试卷扫描"},
                        Case{true, false, "已关联答题卡，可前往试卷扫描"},
                        Case{false, true, "请扫描答题卡"}, Case{false, false, "模板设置未完成"}}) {
    _EXAM_SUBJECT course;
    course.hasRelatedAnswerCard = c.related;
    course.hasSetTemplate = c.set;
    EXPECT_STREQ(CExamItem::CourseStateText(course), c.text);
  }
}

TEST_F(ExamList, TheCourseButtonsHandTheIdsOverAndAskForTheirPages) {
  auto *page = OpenAs("13800138000", "Mobile#2024");
  CContainerUI *math = CourseRowOf(Item(page, 0), 0);
  kit->Click(Cell(math, "ButtonResult"));
  // The three ids travel in a global array, ordered exam, course, template; the next page takes
  // its course from there.
  EXPECT_EQ(g_strChosenIds[0], "e-b");
  EXPECT_EQ(g_strChosenIds[1], "c-2");
  EXPECT_EQ(g_strChosenIds[2], "t-c-2");
  kit->Click(Cell(CourseRowOf(Item(page, 0), 1), "ButtonStatist"));
  EXPECT_EQ(g_strChosenIds[1], "c-1");
  // One switch per click, in click order: ButtonResult asks for PAGE_PATTERN, ButtonStatist for
  // PAGE_STATIST.
  EXPECT_EQ(host->switchedPages, (std::vector<LPARAM>{PAGE_PATTERN, PAGE_STATIST}));
}

TEST_F(ExamList, ThePendingLinkCarriesTheFirstRowOfTheFirstCourseAndOpensTheLocalPage) {
  std::string message;
  // Stands in for a page without any window, just to set up the local store before rows are
  // inserted.
  ContentBase probe(0, nullptr);
  ASSERT_GE(probe.InitLocalDatabase(message), 0) << message;
  // Rows 1 to 5: u-2's course c-2 comes first in time, c-1 first in text order, where u-1
  // has a row too (row 2); u-1's of e-a; nothing left to upload of e-c.
  StoreScans({{"u-2", "e-b", "c-2", 4},
              {"u-1", "e-b", "c-1", 2},
              {"u-2", "e-b", "c-1", 1},
              {"u-1", "e-a", "c-9", 3},
              {"u-2", "e-c", "c-5", 0}});
  // Both passes read the same five rows, so a difference in the links comes from the account
  // alone.
  for (bool administrator : {true, false}) {
    SCOPED_TRACE(administrator ? "administrator" : "teacher");
    auto *page =
        administrator ? OpenAs("teacher01", "Secret#2024") : OpenAs("13800138000", "Mobile#2024");
    // The exam id is part of the control's name, so finding the link also proves it belongs to
    // this exam.
    CControlUI *link = Cell(Item(page, 0), "LISTEXAMITEM_SHOW_SCAN_LABEL|e-b");
    ASSERT_NE(link, nullptr);
    // Course c-1 has rows 2 (u-1) and 3 (u-2). The administrator may upload both and gets 2; the
    // teacher signs in as u-2 and gets 3. Row 1 is older but belongs to c-2, which sorts after
    // c-1.
    EXPECT_EQ(link->GetUserData(), administrator ? "2" : "3")
        << "the first row of course c-1 that the user may upload";
    EXPECT_EQ(link->GetFixedXY().cx, 500);
    EXPECT_EQ(Cell(Item(page, 1), "LISTEXAMITEM_SHOW_SCAN_LABEL|e-a") != nullptr, administrator)
        << "another user's scans only for an administrator";
    EXPECT_EQ(Cell(Item(page, 2), "LISTEXAMITEM_SHOW_SCAN_LABEL|e-c"), nullptr)
        << "nothing left to upload";
    if (!administrator) {
      kit->Click(link);
      EXPECT_EQ(host->openedLocal, std::vector<std::string>{"3"});
      EXPECT_EQ(g_strLastExamLocal, "e-b");
      // The exam was open after loading, so the toggle closes it.
      EXPECT_EQ(List(page)->GetExpandedItem(), -1) << "the same release toggles the exam";
    }
    host->ClosePage();
    Settle();
    m_installed.reset();
  }
}

TEST_F(ExamList, AUserWithoutExamsSeesTheEmptyState) {
  m_server.State().WithData(
      [](Json::Value &data) { data["exams"] = Json::Value(Json::arrayValue); });
  auto *page = OpenAs("13800138000", "Mobile#2024");
  CListUI *list = List(page);
  // The empty state is itself a list item, hence a count of 1. A failed load leaves 0, which is
  // how the two differ.
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItemAt(0)->GetText(), "暂无数据");
  EXPECT_EQ(list->GetExpandedItem(), -1);
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0}));
  EXPECT_TRUE(kit->MessageBoxes().empty());
}

TEST_F(ExamList, AFailedLoadShowsItsMessageAndLeavesTheListEmpty) {
  struct Case {
    const char *what;
    devserver::Fault fault;
    const char *shown;
  };
  const char *examPage = "/mark/api/scanner/exam_page";
  const Case cases[] = {
      {"platform message", devserver::Fault::Envelope(examPage, 500, "服务器繁忙"), "服务器繁忙"},
      {"HTTP failure", devserver::Fault::Status(examPage, 502), "网络异常，请重试"},
      // Held back past the 1 s stall time-out.
      {"time-out", devserver::Fault::Delay(examPage, 4000), "网络异常，请重试"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fault serves one request and is then used up: each case sees its own message, and the page
    // opened after the loop loads its exams normally.
    m_server.AddFault(c.fault);
    kit->AnswerMessageBoxes({});
    // Boxes pile up over the cases, so the check is for one more than before.
    const std::size_t before = kit->MessageBoxes().size();
    host->busy.clear();
    auto *page = OpenAs("13800138000", "Mobile#2024");
    EXPECT_EQ(List(page)->GetCount(), 0);
    ASSERT_EQ(kit->MessageBoxes().size(), before + 1);
    EXPECT_EQ(kit->MessageBoxes().back().text, c.shown);
    EXPECT_EQ(kit->MessageBoxes().back().caption, "错误");
    EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0})) << "the overlay goes";
    host->ClosePage();
    Settle();
    m_installed.reset();
  }

  // A failed course request shows its message and leaves the exam closed for another try.
  m_server.AddFault(
      devserver::Fault::Envelope("/mark/api/scanner/list_courses/e-b", 500, "课程查询失败"));
  auto *page = OpenAs("13800138000", "Mobile#2024");
  EXPECT_EQ(kit->MessageBoxes().back().text, "课程查询失败");
  // The first exam would normally be open by now; without its courses it stays closed, and the
  // click below can try again.
  EXPECT_EQ(List(page)->GetExpandedItem(), -1);
  EXPECT_EQ(Item(page, 0)->CourseContainer(), nullptr);
  kit->Click(Cell(Item(page, 0), "ButtonExam"));
  Settle();
  EXPECT_EQ(List(page)->GetExpandedItem(), 0);
  EXPECT_NE(Item(page, 0)->CourseContainer(), nullptr);
}
