// The scan progress page against devserver: course sums under the area filter, per-school
// pages with their links to the data-query page, the school and county views with their
// detail lines, the page bar, the school search and its keys, a user of one school, the
// pinyin order of school pages, and the empty, failure and time-out paths.
#include "pages_fixture.h"
#include "pages_platform.h"

#include <content/contentprogress.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/progress.h>

#include <QCoreApplication>
#include <QInputMethodEvent>

using namespace pagetest;
using namespace DuiLib;

namespace {

// Chosen for the page bar: 300 schools make 20 pages of 15, enough for ellipses on both sides, and
// 3 pages of 100, which need none. The expected page numbers below depend on it.
constexpr int kManySchools = 300;

// e-1 (level 0, two counties, three courses; 英语 expects nobody), e-2 without courses,
// e-3 with 300 schools, e-4 a school-level exam of another organisation.
Json::Value ProgressFixture() {
  // Starts from the shared fixture and adds exams whose figures can be worked out by hand. In e-1
  // six students take 数学 and 物理, two of them at s-1, three at s-2 and one at s-3, and no student
  // takes 英语.
  Json::Value fixture = TestFixture();
  auto exam = [](const char *id, const char *name, int level, const char *org) {
    return Row({{"id", id}, {"name", name}, {"level", level}, {"orgId", org}, {"state", 3}});
  };
  fixture["exams"].append(exam("e-1", "期中考试", 0, "area-3"));
  fixture["exams"].append(exam("e-2", "空考试", 1, "area-3"));
  fixture["exams"].append(exam("e-3", "联合考试", 1, "area-3"));
  fixture["exams"].append(exam("e-4", "联考", 4, "org-city"));
  auto course = [](const char *examId, const char *id, const char *name) {
    return Row(
        {{"examId", examId}, {"courseId", id}, {"courseName", name}, {"paperTemplateId", "t"}});
  };
  fixture["courses"].append(course("e-1", "c-1", "数学"));
  fixture["courses"].append(course("e-1", "c-2", "物理"));
  fixture["courses"].append(course("e-1", "c-3", "英语"));
  fixture["courses"].append(course("e-3", "c-5", "语文"));
  fixture["courses"].append(course("e-4", "c-4", "英语"));
  // The counties belong to e-1 alone, so e-3 serves as the exam whose county view must not be
  // offered.
  for (auto [id, name] : {std::pair{"cty-1", "东城区"}, std::pair{"cty-2", "西城区"}})
    fixture["counties"].append(
        Row({{"examId", "e-1"}, {"countyId", id}, {"countyName", name}, {"cityId", "city-1"}}));
  auto school = [](const std::string &examId, const std::string &id, const std::string &name,
                   const char *county) {
    return Row({{"examId", examId},
                {"id", id},
                {"orgId", id},
                {"schoolName", name},
                {"countyId", county}});
  };
  // Neither in pinyin nor in county order.
  fixture["schools"].append(school("e-1", "s-1", "三中", "cty-2"));
  // Added as 三中, 一中, 二中. The school pages of one course keep this order while the school view
  // sorts by pinyin, so the two can be told apart.
  fixture["schools"].append(school("e-1", "s-2", "一中", "cty-1"));
  fixture["schools"].append(school("e-1", "s-3", "二中", "cty-1"));
  for (int i = 1; i <= kManySchools; ++i)
    fixture["schools"].append(
        school("e-3", "m-" + std::to_string(i), "第" + std::to_string(i) + "中学", "cty-1"));
  // The id equals teacher01's area, which makes this the user's own school; the other school of
  // e-4 must stay out of lists and sums.
  fixture["schools"].append(school("e-4", "area-3", "本校", "cty-1"));
  fixture["schools"].append(school("e-4", "s-9", "外校", "cty-1"));
  auto student = [](const char *examId, const char *examNo, const char *schoolId,
                    std::initializer_list<const char *> courses) {
    Json::Value row = Row({{"examId", examId}, {"examNo", examNo}, {"schoolId", schoolId}});
    // Set to an array explicitly, so a student without courses would still carry an empty list
    // instead of null.
    row["courseIds"] = Json::Value(Json::arrayValue);
    for (const char *id : courses)
      row["courseIds"].append(id);
    return row;
  };
  for (auto [number, schoolId] :
       {std::pair{"1001", "s-1"}, std::pair{"1002", "s-1"}, std::pair{"1003", "s-2"},
        std::pair{"1004", "s-2"}, std::pair{"1005", "s-2"}, std::pair{"1006", "s-3"}})
    fixture["students"].append(student("e-1", number, schoolId, {"c-1", "c-2"}));
  fixture["students"].append(student("e-4", "4001", "area-3", {"c-4"}));
  fixture["students"].append(student("e-4", "4002", "s-9", {"c-4"}));
  auto result = [](const char *course, const char *examNo, const char *schoolId, int absent,
                   bool offender) {
    return Row({{"examCourseId", course},
                {"examNo", examNo},
                {"schoolId", schoolId},
                {"isAbsent", absent},
                {"isOffender", offender},
                {"status", 0}});
  };
  // For c-1 three of six students have a result. The absent 1002 and the offender 1003 count as
  // scanned too, so the expected course figures are 3/6 with one absent and one offender.
  fixture["scanResults"].append(result("c-1", "1001", "s-1", 0, false));
  fixture["scanResults"].append(result("c-1", "1002", "s-1", 1, false));
  fixture["scanResults"].append(result("c-1", "1003", "s-2", 0, true));
  fixture["scanResults"].append(result("c-2", "1001", "s-1", 0, false));
  fixture["scanResults"].append(result("c-4", "4001", "area-3", 0, false));
  fixture["scanResults"].append(result("c-4", "4002", "s-9", 0, false));
  return fixture;
}

// Adds no behaviour; it opens the exam combo, the pager and the hot school of the page to the
// tests.
class ProgressProbe : public ContentProgress {
public:
  using ContentBase::m_pComboExam;
  using ContentProgress::ContentProgress;
  using ContentProgress::m_nHotSchool;
  using ContentProgress::m_pager;
};

// Base of the scan progress tests. Its helpers read the page's controls by name and return plain
// texts, and the Choose helpers select an entry and then let the resulting requests finish before
// the test goes on.
class ProgressPage : public PageTest {
protected:
  // The stall time-out is shortened before anything connects, so the time-out case takes about a
  // second. The sign-in is left to Open.
  void SetUp() override {
    PageTest::SetUp();
    m_platform.Start(ProgressFixture(), [](PlatformSettings &settings) {
      settings.transport.stallTimeoutSeconds = 1;
    });
  }
  // The page closes and settles before the platform client goes away, since its requests run
  // through that client.
  void TearDown() override {
    host->ClosePage();
    Settle();
    m_platform.Stop();
    PageTest::TearDown();
  }

  // teacher01 belongs to area-3: all of e-1 to e-3, only its own school of e-4.
  ProgressProbe *Open(const char *examId) {
    // The sign-in is repeated for every page, so tests that open several exams in a loop can call
    // this again after closing the page before.
    m_platform.SignIn("teacher01", "Secret#2024");
    g_strChosenIds[0] = examId;
    auto *page = new ProgressProbe(&host->Task());
    page->SetPageId(PAGE_PROGRESS);
    host->Adopt(page);
    Settle();
    return page;
  }

  CListUI *List(ContentBase *page) { return Find<CListUI>(page, "ListItem"); }
  CListUI *Results(ContentBase *page) { return Find<CListUI>(page, "ResultSchoolList"); }
  CComboUI *Combo(ContentBase *page, const char *name) { return Find<CComboUI>(page, name); }

  // The statistics rows (the empty-list row is not one).
  std::vector<CContainerUI *> Rows(ContentBase *page) {
    std::vector<CContainerUI *> rows;
    for (int i = 0; i < List(page)->GetCount(); ++i)
      if (auto *row = dynamic_cast<CContainerUI *>(List(page)->GetItemAt(i)))
        rows.push_back(row);
    return rows;
  }
  static std::string Cell(CContainerUI *row, const char *name) {
    CControlUI *cell = row->FindSubControl(name);
    return cell ? std::string(cell->GetText()) : "<none>";
  }
  std::vector<std::string> Names(ContentBase *page) {
    std::vector<std::string> names;
    for (CContainerUI *row : Rows(page))
      names.push_back(Cell(row, "lblName"));
    return names;
  }
  // The texts of a detail column's added cells.
  static std::vector<std::string> DetailTexts(CContainerUI *row, const char *column) {
    std::vector<std::string> texts;
    // A row without that column gives an empty vector, the same as a column with nothing added.
    auto *cells = dynamic_cast<CContainerUI *>(row->FindSubControl(column));
    for (int i = 0; cells && i < cells->GetCount(); ++i)
      if (cells->GetItemAt(i)->GetTag() == 1)
        texts.push_back(cells->GetItemAt(i)->GetText());
    return texts;
  }
  // The page bar's children: numbers, "..." for the ellipses.
  std::vector<std::string> PageButtons(ContentBase *page) {
    std::vector<std::string> texts;
    auto *bar = Find<CContainerUI>(page, "LayoutPage");
    for (int i = 0; i < bar->GetCount(); ++i)
      texts.push_back(bar->GetItemAt(i)->GetText());
    return texts;
  }
  CControlUI *PageButton(ContentBase *page, const char *text) {
    auto *bar = Find<CContainerUI>(page, "LayoutPage");
    for (int i = 0; i < bar->GetCount(); ++i)
      if (bar->GetItemAt(i)->GetText() == text)
        return bar->GetItemAt(i);
    return nullptr;
  }
  std::vector<std::string> ResultTexts(ContentBase *page) {
    std::vector<std::string> texts;
    for (int i = 0; i < Results(page)->GetCount(); ++i)
      texts.push_back(Results(page)->GetItemAt(i)->GetText());
    return texts;
  }
  // Index 0 is the course view, 1 the school view and 2 the county view.
  void ChooseCondition(ContentBase *page, int index) {
    Combo(page, "ComboCondition")->SelectItem(index);
    Settle();
  }
  // Index 0 is "全部", which shows the course sums; a higher index opens the school pages of that
  // course.
  void ChooseCourse(ContentBase *page, int index) {
    Combo(page, "ComboCourseDetail")->SelectItem(index);
    Settle();
  }
  // Chinese text arrives committed by the input method, not as key presses.
  void TypeText(CEditUI *edit, const std::string &text) {
    // The edit gets the focus and the pending events run first, so its input widget is ready to
    // receive the text.
    edit->SetFocus();
    kit->PumpUntilIdle();
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(text));
    QCoreApplication::sendEvent(edit->GetEditWidget(), &commit);
    kit->PumpUntilIdle();
  }
  // Looks the exam up by its id, so the tests do not depend on its place in the combo.
  int ExamIndex(ContentProgress *page, const char *examId) {
    return page->FindItemByUserData(examId, Combo(page, "ComboExam"));
  }
  // False for a missing control as well as for a hidden one.
  bool Shown(ContentBase *page, const char *name) {
    CControlUI *control = Find(page, name);
    return control && control->IsVisible();
  }

  SignedInPlatform m_platform;
  devserver::DevServer &m_server = m_platform.server;
};

TEST_F(ProgressPage, CourseViewSumsEachCourseUnderTheAreaFilter) {
  struct Case {
    const char *examId;
    std::vector<std::string> names, counts, percents, absent, offender, filter;
  };
  // Worked out from the fixture: 3 of 6 is 50 percent, 1 of 6 is 16.67 and is cut to 16, and 0 of
  // 0 shows 0 instead of dividing. For e-4 one of the two students belongs to the other school, so
  // the sum is 1/1 and not 2/2.
  const Case cases[] = {
      {"e-1",
       {"数学", "物理", "英语"},
       {"3/6", "1/6", "0/0"},
       {"扫描上传完成 50%", "扫描上传完成 16%", "扫描上传完成 0%"},
       {"1", "0", "0"},
       {"1", "0", "0"},
       {"全部", "数学", "物理", "英语"}},
      // A school-level exam of another organisation: only the own school's figures.
      {"e-4", {"英语"}, {"1/1"}, {"扫描上传完成 100%"}, {"0"}, {"0"}, {"全部", "英语"}},
      {"e-2", {}, {}, {}, {}, {}, {"全部"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.examId);
    auto *page = Open(c.examId);
    EXPECT_EQ(Find(page, "lstHeaderItem")->GetText(), "科目/学校");
    EXPECT_EQ(Names(page), c.names);
    std::vector<std::string> counts, percents, absent, offender;
    for (CContainerUI *row : Rows(page)) {
      counts.push_back(Cell(row, "lblProgress"));
      percents.push_back(Cell(row, "lblPercent"));
      absent.push_back(Cell(row, "lblAbsent"));
      offender.push_back(Cell(row, "lblOffender"));
      EXPECT_FALSE(row->FindSubControl("btnDetail")->IsVisible()) << "no detail with 全部";
      EXPECT_FALSE(row->FindSubControl("lblException")->IsVisible());
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(percents, c.percents);
    EXPECT_EQ(absent, c.absent);
    EXPECT_EQ(offender, c.offender);
    EXPECT_EQ(Texts(Combo(page, "ComboCourseDetail")), c.filter);
    // An exam without courses leaves one item in the list, the placeholder, which Rows does not
    // count.
    if (c.names.empty()) {
      ASSERT_EQ(List(page)->GetCount(), 1);
      EXPECT_EQ(List(page)->GetItemAt(0)->GetText(), "暂无数据");
    } else {
      // Looks at the last row's bar: 英语 in both exams, with nobody expected in e-1 and one of one
      // scanned in e-4. examId is a plain pointer, so it is compared through std::string to
      // compare the text.
      EXPECT_EQ(dynamic_cast<CProgressUI *>(Rows(page).back()->FindSubControl("prgsProgress"))
                    ->GetValue(),
                c.examId == std::string("e-1") ? 0 : 100);
    }
    EXPECT_FALSE(Shown(page, "SelectPage"));
    EXPECT_TRUE(Combo(page, "ComboCondition")->IsEnabled());
    host->ClosePage();
    Settle();
  }
}

TEST_F(ProgressPage, OneCourseShowsSchoolPagesWhoseLinksOpenTheDataQueryPage) {
  auto *page = Open("e-1");
  ChooseCourse(page, 1); // 数学
  // The order in which the fixture adds the schools, not the pinyin order of the school view.
  EXPECT_EQ(Names(page), (std::vector<std::string>{"三中", "一中", "二中"}));
  EXPECT_TRUE(Shown(page, "SelectPage") && Shown(page, "EditSchoolSearch"));
  EXPECT_EQ(Find(page, "EditSchoolSearch")->GetText(), "全部");
  EXPECT_EQ(Find(page, "LabelTotal")->GetText(), "3");
  // Row 1 is 一中, s-2: three students take 数学 and one of them, 1003, has a result.
  EXPECT_EQ(Cell(Rows(page)[1], "lblProgress"), "1/3");

  CControlUI *link = Rows(page)[1]->FindSubControl("btnDetail");
  EXPECT_EQ(link->GetText(), "<a>详细数据</a>");
  kit->Click(link);
  // The link passes its target on through globals before it asks for the other page: the exam, the
  // course, the school and the region of that school.
  EXPECT_EQ(g_strChosenIds[0], "e-1");
  EXPECT_EQ(g_strChosenIds[1], "c-1");
  EXPECT_EQ(g_strChosenIds[3], "s-2");
  EXPECT_EQ(g_strRegionId, "cty-1");
  // The host of the tests records requested pages, so the switch is checked without the data-query
  // page being opened.
  EXPECT_EQ(host->switchedPages, (std::vector<LPARAM>{PAGE_STATIST}));

  ChooseCourse(page, 0); // back to the course sums
  EXPECT_EQ(Names(page), (std::vector<std::string>{"数学", "物理", "英语"}));
  // With "全部" back, neither the page bar nor the school search applies, so both must be hidden
  // again.
  EXPECT_FALSE(Shown(page, "SelectPage") || Shown(page, "EditSchoolSearch"));
}

TEST_F(ProgressPage, SchoolViewPagesFifteenAtATimeThroughThePageBar) {
  auto *page = Open("e-3");
  ChooseCondition(page, 1);
  EXPECT_EQ(Find(page, "lstHeaderItem")->GetText(), "学校/科目");
  // 15 is the page size the view starts with; the total below still counts the schools of all
  // pages.
  ASSERT_EQ(Rows(page).size(), 15u);
  EXPECT_EQ(Find(page, "LabelTotal")->GetText(), "300");
  EXPECT_FALSE(Shown(page, "ContainerCourseDetail"));

  kit->Type(Find<CEditUI>(page, "EditPage"), "7");
  kit->Click(Find(page, "ButtonJump"));
  Settle();
  EXPECT_EQ(page->m_pager.m_nCurrentPage, 7u);
  // The bar shows the first and the last page, the current one with two neighbours on either side,
  // and "..." for each gap: for page 7 of 20 that is 5 to 9 between 1 and 20.
  EXPECT_EQ(PageButtons(page),
            (std::vector<std::string>{"1", "...", "5", "6", "7", "8", "9", "...", "20"}));
  EXPECT_EQ(Rows(page).size(), 15u);

  Combo(page, "ComboPageSize")->SelectItem(2); // 100
  Settle();
  EXPECT_EQ(Rows(page).size(), 100u);
  // A new page size goes back to page 1; page 7 would not exist among the three pages of 100.
  EXPECT_EQ(page->m_pager.m_nCurrentPage, 1u);
  EXPECT_EQ(PageButtons(page), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ProgressPage, SchoolPagesAreInPinyinOrderAndOneDetailIsOpenAtATime) {
  auto *page = Open("e-1");
  ChooseCondition(page, 1);
  // By reading these are er, san, yi, which matches neither the fixture's order nor the numbers'
  // values.
  ASSERT_EQ(Names(page), (std::vector<std::string>{"二中", "三中", "一中"}));
  // The pointers are kept across the clicks below, so opening or closing a detail must change the
  // rows in place and not rebuild the list.
  std::vector<CContainerUI *> rows = Rows(page);

  kit->Click(rows[1]->FindSubControl("btnDetail"));
  Settle();
  EXPECT_EQ(DetailTexts(rows[1], "verName"),
            (std::vector<std::string>{"【数学】", "【物理】", "【英语】"}));
  // Row 1 is 三中, s-1: both of its students take 数学 and 物理, and nobody takes 英语, which still gets a
  // line.
  EXPECT_EQ(DetailTexts(rows[1], "verTotal"), (std::vector<std::string>{"2", "2", "0"}));
  // A closed row is 60 high; with the detail lines of three courses it is 240.
  EXPECT_EQ(rows[1]->GetFixedHeight(), 240);

  kit->Click(rows[2]->FindSubControl("btnDetail"));
  Settle();
  EXPECT_TRUE(DetailTexts(rows[1], "verName").empty()) << "the detail before closes";
  EXPECT_EQ(rows[1]->GetFixedHeight(), 60);
  EXPECT_EQ(rows[2]->GetFixedHeight(), 240);
  // The list's tag holds the index of the open row, which is how the page finds the detail it has
  // to close.
  EXPECT_EQ(List(page)->GetTag(), 2u);

  kit->Click(rows[2]->FindSubControl("btnDetail"));
  Settle();
  EXPECT_EQ(rows[2]->GetFixedHeight(), 60);
  EXPECT_TRUE(DetailTexts(rows[2], "verProgress").empty());
  // The value for no open row is -1, cast because the tag is unsigned.
  EXPECT_EQ(List(page)->GetTag(), static_cast<UINT_PTR>(-1));

  // A detail line's link hands over its course and school.
  kit->Click(rows[0]->FindSubControl("btnDetail"));
  Settle();
  CControlUI *link = nullptr;
  // FindSubControl returns the first link of that name in the column, so this is the line of the
  // first course, c-1.
  for (CControlUI *control : {rows[0]->FindSubControl("verDetail")})
    link = static_cast<CContainerUI *>(control)->FindSubControl("btnDetailLink");
  ASSERT_NE(link, nullptr);
  kit->Click(link);
  EXPECT_EQ(g_strChosenIds[1], "c-1");
  // Row 0 is 二中, whose id is s-3; the id must be that of the row shown, not of its place in the
  // fixture.
  EXPECT_EQ(g_strChosenIds[3], "s-3");
  EXPECT_EQ(host->switchedPages, (std::vector<LPARAM>{PAGE_STATIST}));
}

TEST_F(ProgressPage, CountyViewListsCountiesByIdAndItsDetailsNameCourses) {
  auto *page = Open("e-1");
  ChooseCondition(page, 2);
  EXPECT_EQ(Find(page, "lstHeaderItem")->GetText(), "区县/科目");
  // Ordered by id, cty-1 before cty-2.
  ASSERT_EQ(Names(page), (std::vector<std::string>{"东城区", "西城区"}));
  // cty-1 holds s-2 and s-3 with four students in two courses, so 8 are expected and one result is
  // there. cty-2 holds s-1: two students in two courses make 4, with three results.
  EXPECT_EQ(Cell(Rows(page)[0], "lblProgress"), "1/8");
  EXPECT_EQ(Cell(Rows(page)[1], "lblProgress"), "3/4");
  kit->Click(Rows(page)[1]->FindSubControl("btnDetail"));
  Settle();
  EXPECT_EQ(DetailTexts(Rows(page)[1], "verName"),
            (std::vector<std::string>{"【数学】", "【物理】", "【英语】"}));

  // An exam without counties has no county view; the view comes back with one that has.
  CControlUI *county = Combo(page, "ComboCondition")->GetItemAt(2);
  // Items live in the closed combo's pop-up: only their own visibility is asked here.
  auto offered = [county] {
    county->SetInternVisible(true);
    const bool visible = county->IsVisible();
    county->SetInternVisible(false);
    return visible;
  };
  EXPECT_TRUE(offered());
  Pick(page->m_pComboExam, ExamIndex(page, "e-3"));
  EXPECT_FALSE(offered());
  // The county view was open when the exam changed. With that entry gone the page has to fall back
  // to the course view, or it would stay on a view it no longer offers.
  EXPECT_EQ(Combo(page, "ComboCondition")->GetCurSel(), 0);
  EXPECT_EQ(Names(page), (std::vector<std::string>{"语文"}));
  Pick(page->m_pComboExam, ExamIndex(page, "e-1"));
  EXPECT_TRUE(offered());
}

TEST_F(ProgressPage, TheSchoolSearchNarrowsACourseToOneSchool) {
  auto *page = Open("e-3");
  ChooseCourse(page, 1);
  ASSERT_EQ(Rows(page).size(), 15u);
  auto *edit = Find<CEditUI>(page, "EditSchoolSearch");

  // The text occurs in the names of all 300 schools, so the limit on the matches takes effect.
  TypeText(edit, "中学");
  EXPECT_TRUE(Results(page)->IsVisible());
  EXPECT_EQ(Results(page)->GetCount(), 50) << "at most 50 matches";

  // Typed text is added to what the edit holds, so it is emptied first.
  edit->SetText("");
  TypeText(edit, "第7中学");
  // The first match is selected as the text is typed, so Enter can apply it without an arrow key.
  // "第17中学" does not contain "第7中学", which leaves one match.
  EXPECT_EQ(Results(page)->GetCurSel(), 0);
  EXPECT_EQ(ResultTexts(page), (std::vector<std::string>{"第7中学"}));
  kit->SendKey(*host, VK_RETURN);
  Settle();
  EXPECT_EQ(Names(page), (std::vector<std::string>{"第7中学"}));
  EXPECT_EQ(edit->GetText(), "第7中学");
  EXPECT_FALSE(Results(page)->IsVisible());

  // The page bar shows every school again.
  Combo(page, "ComboPageSize")->SelectItem(1); // 50
  Settle();
  // Using the page bar drops the search: the list goes from one school to a full page.
  EXPECT_EQ(Rows(page).size(), 50u);
  EXPECT_EQ(Find(page, "LabelTotal")->GetText(), "300");

  // Down then Enter applies the school after the chosen one.
  kit->Click(Find(page, "ButtonSchoolSearch"));
  ASSERT_TRUE(Results(page)->IsVisible());
  // The button lists the schools without a search text: "全部" comes on top of the limit of 50.
  EXPECT_EQ(ResultTexts(page).size(), 51u) << "全部 and 50 schools";
  // The starting selection is read instead of assumed, so the test checks the step and not the
  // position.
  const int before = Results(page)->GetCurSel();
  kit->SendKey(*host, VK_DOWN);
  EXPECT_EQ(Results(page)->GetCurSel(), before + 1);
  // The name is read before Enter, because applying the choice closes the result list.
  const std::string next = Results(page)->GetItemAt(before + 1)->GetText();
  kit->SendKey(*host, VK_RETURN);
  Settle();
  EXPECT_EQ(Names(page), (std::vector<std::string>{next}));

  // Up at the top stays there; a click anywhere applies the choice and goes no further.
  kit->Click(Find(page, "ButtonSchoolSearch"));
  // Puts the selection on the first entry without going through the keys, so Up is tried at the
  // very top.
  Results(page)->SelectItem(0, false, false);
  kit->SendKey(*host, VK_UP);
  EXPECT_EQ(Results(page)->GetCurSel(), 0);
  kit->SendKey(*host, VK_DOWN);
  kit->SendKey(*host, VK_DOWN);
  // Two steps down from index 0 select index 2, and this name is what the click has to apply.
  const std::string second = Results(page)->GetItemAt(2)->GetText();
  CControlUI *link = Rows(page)[0]->FindSubControl("btnDetail");
  // The click is aimed at a link that would open the data-query page. While the results are open
  // it has to be used up by applying the choice.
  kit->Click(link);
  Settle();
  EXPECT_TRUE(host->switchedPages.empty()) << "the click did not reach the link";
  EXPECT_EQ(Names(page), (std::vector<std::string>{second}));
  EXPECT_FALSE(Results(page)->IsVisible());
}

// e-4 also has 外校. It must be missing from the school view, from the school pages of a course and
// from the search results, which are three separate places.
TEST_F(ProgressPage, AUserOfOneSchoolSeesOnlyThatSchool) {
  auto *page = Open("e-4");
  ChooseCondition(page, 1);
  EXPECT_EQ(Names(page), (std::vector<std::string>{"本校"}));
  EXPECT_EQ(Find(page, "LabelTotal")->GetText(), "1");

  ChooseCondition(page, 0);
  ChooseCourse(page, 1);
  EXPECT_EQ(Names(page), (std::vector<std::string>{"本校"}));
  kit->Click(Find(page, "ButtonSchoolSearch"));
  EXPECT_EQ(ResultTexts(page), (std::vector<std::string>{"全部", "本校"}));
}

// Each case makes the request of one step fail, and the loop brings the page to just before that
// step. Afterwards the message must be shown and the busy overlay gone, whichever request it was.
TEST_F(ProgressPage, FailuresShowThePlatformsMessageAndRemoveTheOverlay) {
  struct Case {
    const char *what;
    const char *examId;
    int condition;          // chosen after opening (0: stays in the course view)
    bool openDetail;        // the fault hits a row's detail
    bool chooseCourse;      // the fault hits the school list of a course
    devserver::Fault fault; // answered to the request of that step
    const char *shown;
  };
  const Case cases[] = {
      {"course sums", "e-1", 0, false, false,
       devserver::Fault::Envelope("/mark/api/scanner/find_scan_statistics_by_course", 500,
                                  "统计失败"),
       "统计失败"},
      {"counties", "e-1", 2, false, false,
       devserver::Fault::Envelope("/exam/api/query/find_by_exam_id/e-1", 500, "区县查询失败"),
       "区县查询失败"},
      {"school page", "e-1", 1, false, false,
       devserver::Fault::Envelope("/mark/api/scanner/find_page_school_scan_statistics", 500,
                                  "分页失败"),
       "分页失败"},
      {"detail", "e-1", 1, true, false,
       devserver::Fault::Envelope("/mark/api/scanner/find_scan_statistics_by_school", 500,
                                  "明细失败"),
       "明细失败"},
      {"school list", "e-1", 0, false, true,
       devserver::Fault::Envelope("/exam/api/query/list_schools/e-1", 500, "学校查询失败"),
       "学校查询失败"},
      // Held back past the 1 s stall time-out.
      {"time-out", "e-1", 1, false, false,
       devserver::Fault::Delay("/mark/api/scanner/find_page_school_scan_statistics", 4000),
       "网络异常，请重试"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *page = Open(c.examId);
    // With condition 0 and no course to choose, the request under test is the one sent by opening
    // the page itself.
    const bool atOpening = c.condition == 0 && !c.chooseCourse;
    if (atOpening) { // the course sums fail as the page opens: open it again
      host->ClosePage();
      Settle();
      // Armed after the first page has closed, so the second opening meets the fault.
      m_server.AddFault(c.fault);
      page = Open(c.examId);
    } else if (c.openDetail) {
      ChooseCondition(page, c.condition);
      // Armed after the school view has loaded, so the fault hits the detail request and the row
      // to click exists.
      m_server.AddFault(c.fault);
      kit->Click(Rows(page)[0]->FindSubControl("btnDetail"));
      Settle();
      EXPECT_TRUE(DetailTexts(Rows(page)[0], "verName").empty());
    } else {
      m_server.AddFault(c.fault);
      if (c.chooseCourse)
        ChooseCourse(page, 1);
      else
        ChooseCondition(page, c.condition);
    }
    ASSERT_FALSE(kit->MessageBoxes().empty());
    EXPECT_EQ(LastBox(), std::string("错误: ") + c.shown);
    EXPECT_EQ(host->busy.back(), 0u) << "the overlay is gone";
    // A failed detail or school list does not clear this check's rows, so the empty list is asked
    // for only where the view's own request failed.
    if (!c.openDetail && !c.chooseCourse) {
      EXPECT_TRUE(Rows(page).empty());
    }
    host->ClosePage();
    Settle();
    // Faults and overlay records are emptied here, so the next case cannot meet this case's fault
    // or read its last overlay state.
    m_server.ClearFaults();
    host->busy.clear();
  }
}

TEST_F(ProgressPage, AnEmptySchoolPageShowsTheEmptyRowAndNoPages) {
  auto *page = Open("e-2");
  ChooseCondition(page, 1);
  // The one item is the placeholder. An empty page is a normal answer, so no message box may
  // appear, unlike in the failure cases.
  ASSERT_EQ(List(page)->GetCount(), 1);
  EXPECT_EQ(List(page)->GetItemAt(0)->GetText(), "暂无数据");
  EXPECT_EQ(Find(page, "LabelTotal")->GetText(), "0");
  EXPECT_TRUE(PageButtons(page).empty());
  EXPECT_EQ(host->busy.back(), 0u);
  EXPECT_TRUE(kit->MessageBoxes().empty());
}

// Calls the sort directly, without a page or a server.
TEST(ProgressStatistics, SchoolPagesSortByPinyinWithPolyphonesReadTheirFirstWay) {
  struct Case {
    std::vector<std::string> names, sorted;
  };
  const Case cases[] = {
      {{"一中", "二中", "三中"}, {"二中", "三中", "一中"}},
      // 重 and 长 read zhong and zhang first: after 一中 (yi), before nothing.
      {{"重庆中学", "长安中学", "一中", "北京中学"}, {"北京中学", "一中", "长安中学", "重庆中学"}},
      // Names without a reading and empty names keep to their bytes; equal keys keep their order.
      {{"B校", "", "A校", "A校"}, {"", "A校", "A校", "B校"}},
  };
  for (const Case &c : cases) {
    StatisticsList records;
    for (const std::string &name : c.names)
      records.emplace_back().schoolName = name;
    // Sorts the list in place; the names are collected again afterwards to compare the whole order
    // at once.
    SortBySchoolName(records);
    std::vector<std::string> sorted;
    for (const _SCAN_STATISTICS &record : records)
      sorted.push_back(record.schoolName);
    EXPECT_EQ(sorted, c.sorted);
  }
}

// Checks the helpers behind the county view, the percentages and the school search on hand-made
// records.
TEST(ProgressStatistics, CountyGroupsSumByIdAndTheTableKeepsTheFirstIdOfAName) {
  std::list<_SCAN_STATISTICS> records(3);
  auto it = records.begin();
  for (auto [county, scanned] :
       {std::pair{"cty-2", 1}, std::pair{"cty-1", 2}, std::pair{"cty-2", 4}}) {
    // The id doubles as the name here, as the test looks at the grouping and not at the labels.
    it->countyId = county;
    it->countyName = county;
    it->scannedTotal = scanned;
    it->shouldScanTotal = 10;
    ++it;
  }
  const StatisticsList groups = GroupByCounty(records);
  ASSERT_EQ(groups.size(), 2u);
  // cty-2 comes first in the input, so cty-1 in front shows that the groups are ordered by id.
  EXPECT_EQ(groups[0].countyId, "cty-1");
  // The two records of cty-2 are not next to each other and still add up: 1 + 4 scanned of 10 + 10
  // expected.
  EXPECT_EQ(groups[1].scannedTotal, 5);
  EXPECT_EQ(groups[1].shouldScanTotal, 20);
  // One third is cut to 33, and an expected total of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(5, 0), 0);

  SchoolTable table;
  table.Add("一中", "s-1");
  // A second id for a name already in the table is ignored, so the search below returns s-1.
  table.Add("一中", "s-9");
  table.Add("二中", "s-2");
  EXPECT_EQ(table.Matches("一", 50),
            (std::vector<std::pair<std::string, std::string>>{{"一中", "s-1"}}));
  // An empty text matches any name, and the limit then decides how many of the two schools are
  // returned.
  EXPECT_EQ(table.Matches("", 1).size(), 1u);
}

} // namespace
