// The data-query page against devserver: query types and their statuses, the search in one
// and in all courses, the county, school and room cascade, the counts, absence marks,
// removals (and devserver's refusal of a teacher's), a correction and the export.
#include "pages_fixture.h"
#include "pages_platform.h"

#include <content/contentstatist.h>
#include <content/result/paneleditor.h>
#include <test_files.h>

#include <ui/button.h>

#include <win/desktop.h>

#include <QBuffer>
#include <QImage>

using namespace pagetest;
using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// A PNG of one colour.
std::string PngBytes(int width, int height) {
  // The picture is encoded in memory. QBuffer writes into bytes and has to be open before the
  // save, and the format is named because a buffer has no file suffix to tell it from.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(240, 240, 240));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The size is passed along because PNG data contains zero bytes, at which a plain C string would
  // end.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

constexpr char kPaperUrl[] = "http://oss.invalid/varn-dev/papers/";

// Extends the common fixture with the rows behind every number the tests below expect. Changing a
// student, a status or a school here shifts lists, totals and row positions in several tests at
// once.
Json::Value StatistFixture() {
  Json::Value fixture = TestFixture();
  // Users of no county: the first load before the county list is not narrowed.
  for (Json::Value &user : fixture["users"])
    user["regionId"] = "";
  // The tests choose exams by combo position, so the order of the appends matters: e-1 is 0, e-2
  // is 1 and e-4 is 2. Level 0 brings up the county combo, and the last flag lets a teacher mark
  // absentees.
  auto exam = [](const char *id, const char *name, int level, const char *org, bool allow) {
    return Row({{"id", id},
                {"name", name},
                {"level", level},
                {"orgId", org},
                {"state", 3},
                {"allowScannerSignMiss", allow}});
  };
  fixture["exams"].append(exam("e-1", "期中考试", 0, "area-3", false));
  // The name holds separators and dots on purpose; the export test needs an exam text that would
  // leave the folder if used as a path.
  fixture["exams"].append(exam("e-2", "../月考/..", 1, "area-3", true));
  fixture["exams"].append(exam("e-4", "联考", 4, "org-city", false));
  auto course = [](const char *examId, const char *id, const char *name) {
    return Row(
        {{"examId", examId}, {"courseId", id}, {"courseName", name}, {"paperTemplateId", "tpl-1"}});
  };
  fixture["courses"].append(course("e-1", "c-1", "数学"));
  fixture["courses"].append(course("e-1", "c-2", "物理"));
  fixture["courses"].append(course("e-2", "c-3", "语文"));
  fixture["courses"].append(course("e-4", "c-4", "英语"));
  fixture["templates"].append(
      Row({{"id", "tpl-1"}, {"config", "[]"}, {"attachments", Json::Value(Json::arrayValue)}}));
  // Index 0 is tpl-1 as long as the common fixture brings no templates of its own.
  fixture["templates"][0]["attachments"].append(
      Row({{"pageNum", 1}, {"volumeType", "A"}, {"url", std::string(kPaperUrl) + "tpl.png"}}));
  // The loop variable is a char pointer, so the name is chosen by comparing with a std::string;
  // comparing two pointers would compare addresses.
  for (const char *county : {"1", "2"})
    fixture["counties"].append(
        Row({{"examId", "e-1"},
             {"countyId", std::string("cty-") + county},
             {"countyName", county == std::string("1") ? "东城区" : "西城区"},
             {"cityId", "city-1"}}));
  auto school = [](const char *examId, const char *id, const char *name, const char *county) {
    return Row({{"examId", examId},
                {"id", id},
                {"orgId", id},
                {"schoolName", name},
                {"countyId", county}});
  };
  // Two schools lie in cty-1 and one in cty-2, so each county gives a different school list in the
  // cascade test.
  fixture["schools"].append(school("e-1", "s-1", "一中", "cty-1"));
  fixture["schools"].append(school("e-1", "s-2", "二中", "cty-1"));
  fixture["schools"].append(school("e-1", "s-3", "三中", "cty-2"));
  fixture["schools"].append(school("e-2", "s-1", "一中", "cty-1"));
  // In the level-4 exam area-3 is the school expected to remain for the signed-in user, and s-9 is
  // there to be left out.
  fixture["schools"].append(school("e-4", "area-3", "本校", "cty-1"));
  fixture["schools"].append(school("e-4", "s-9", "外校", "cty-1"));
  for (const char *room : {"101", "102"})
    fixture["rooms"].append(Row({{"examId", "e-1"}, {"schoolId", "s-1"}, {"examRoomNo", room}}));
  auto student = [](const char *examId, const char *examNo, const char *name, const char *schoolId,
                    const char *room) {
    return Row({{"examId", examId},
                {"examNo", examNo},
                {"name", name},
                {"schoolId", schoolId},
                {"schoolName", "一中"},
                {"examRoomNo", room},
                {"seatNo", "1"},
                {"classId", "cl-1"},
                {"className", "1班"}});
  };
  // 1006 and 1007 get no scan result below, which makes them the missing examinees of e-1. Room
  // 102 of school s-1 holds 1003 alone.
  fixture["students"].append(student("e-1", "1001", "甲", "s-1", "101"));
  fixture["students"].append(student("e-1", "1002", "乙", "s-1", "101"));
  fixture["students"].append(student("e-1", "1003", "丙", "s-1", "102"));
  fixture["students"].append(student("e-1", "1004", "丁", "s-2", "201"));
  fixture["students"].append(student("e-1", "1005", "戊", "s-3", "301"));
  fixture["students"].append(student("e-1", "1006", "己", "s-1", "101"));
  fixture["students"].append(student("e-1", "1007", "庚", "s-3", "301"));
  fixture["students"].append(student("e-1", "1008", "壬", "s-3", "301"));
  fixture["students"].append(student("e-1", "1009", "癸", "s-1", "101"));
  fixture["students"].append(student("e-2", "2001", "辛", "s-1", "101"));
  auto result = [](const char *course, const char *examNo, const char *schoolId, int status,
                   int absent) {
    return Row({{"examId", "e-1"},
                {"examCourseId", course},
                {"paperTemplateId", "tpl-1"},
                {"examNo", examNo},
                {"schoolId", schoolId},
                {"examRoom", "101"},
                {"seatNo", "1"},
                {"volumeType", "A"},
                {"isAbsent", absent},
                {"isOffender", 0},
                {"objectiveAnswerStr", "1:A,2:B,"},
                {"originalValue", "1:A&0,2:B&0,"},
                {"status", status},
                {"scanAccountName", "张老师"},
                {"updated_at", 1}});
  };
  // Course c-1 has seven results: status 0 for 1001, 1002, 1004 and 1005, status 1 for 1003, 4 for
  // 1008 and 3 for 1009. 1002 is the one marked absent.
  fixture["scanResults"].append(result("c-1", "1001", "s-1", 0, 0));
  fixture["scanResults"].append(result("c-1", "1002", "s-1", 0, 1));
  fixture["scanResults"].append(result("c-1", "1003", "s-1", 1, 0));
  fixture["scanResults"].append(result("c-1", "1004", "s-2", 0, 0));
  fixture["scanResults"].append(result("c-1", "1005", "s-3", 0, 0));
  fixture["scanResults"].append(result("c-1", "1008", "s-3", 4, 0));
  fixture["scanResults"].append(result("c-1", "1009", "s-1", 3, 0));
  // The second course of 1001 is what makes a search in all courses return two rows instead of
  // one.
  fixture["scanResults"].append(result("c-2", "1001", "s-1", 0, 0));
  for (int page : {1, 2})
    fixture["studentPapers"].append(
        Row({{"examCourseId", "c-1"},
             {"examNo", "1003"},
             {"pageNum", page},
             {"url", std::string(kPaperUrl) + "1003-" + std::to_string(page) + ".png"}}));
  // No object is stored under gone.png, so opening the paper of 1001 fails. 1002 has no paper row
  // at all, which is the other case the correction test needs.
  fixture["studentPapers"].append(Row({{"examCourseId", "c-1"},
                                       {"examNo", "1001"},
                                       {"pageNum", 1},
                                       {"url", std::string(kPaperUrl) + "gone.png"}}));
  return fixture;
}

// Makes the inherited members public through using-declarations, so the tests can read the page's
// state and call its delete handler without a button.
class StatistProbe : public ContentStatist {
public:
  using ContentBase::m_pComboCourse;
  using ContentBase::m_pComboExam;
  using ContentStatist::ContentStatist;
  using ContentStatist::m_bAllowSignAbsent;
  using ContentStatist::m_pager;
  using ContentStatist::OnDeleteSelected;
};

// Runs the page against a devserver started for each test. Expectations read three places: the
// controls, the requests the server recorded and the rows it stores, so a change is checked on
// both sides.
class StatistPage : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    // The server has to be up and filled before any test signs in, and the images have to be
    // stored before a paper is opened.
    m_platform.Start(StatistFixture());
    for (const char *name : {"1003-1.png", "1003-2.png", "tpl.png"})
      m_server.State().PutObject(std::string("varn-dev/papers/") + name, PngBytes(120, 160));
  }
  // The page is closed and its pending work run out while the server still answers; stopping the
  // server first would leave requests without a partner.
  void TearDown() override {
    host->ClosePage();
    Settle();
    m_platform.Stop();
    PageTest::TearDown();
  }

  // Hides the Open of the base fixture. The order matters: sign in, set the exam and course to
  // hand over, then create the page, whose first load takes them.
  StatistProbe *Open(const char *account, const char *password, const char *examId,
                     const char *courseId) {
    m_platform.SignIn(account, password);
    g_strChosenIds[0] = examId;
    g_strChosenIds[1] = courseId;
    auto *page = new StatistProbe(&host->Task());
    // The page goes to the host and is not deleted here; TearDown closes it through the host.
    host->Adopt(page);
    Settle();
    return page;
  }
  // This account sees the delete buttons and may remove results; the teacher's account below sees
  // neither button and is refused by the server.
  StatistProbe *OpenAsAdministrator(const char *examId = "e-1", const char *courseId = "c-1") {
    return Open("teacher01", "Secret#2024", examId, courseId);
  }
  StatistProbe *OpenAsTeacher(const char *examId = "e-1", const char *courseId = "c-1") {
    return Open("13800138000", "Mobile#2024", examId, courseId);
  }

  CListUI *List(ContentBase *page) { return Find<CListUI>(page, "ListResult"); }
  // Keeps the rows named ResultDetail. An empty result leaves a 暂无数据 item in the list, so the
  // list's own count would be 1 where there are no results.
  std::vector<CListTextElementUI *> Rows(ContentBase *page) {
    std::vector<CListTextElementUI *> rows;
    for (int i = 0; i < List(page)->GetCount(); ++i)
      if (auto *row = dynamic_cast<CListTextElementUI *>(List(page)->GetItemAt(i));
          row && row->GetName() == "ResultDetail")
        rows.push_back(row);
    return rows;
  }
  std::vector<std::string> Column(ContentBase *page, int column) {
    std::vector<std::string> texts;
    for (CListTextElementUI *row : Rows(page))
      texts.push_back(row->GetText(column));
    return texts;
  }
  // The exam number is read from the user data because the text of column 3 wraps it in link tags.
  std::vector<std::string> Numbers(ContentBase *page) {
    std::vector<std::string> numbers;
    for (CListTextElementUI *row : Rows(page))
      numbers.push_back(row->GetUserData());
    return numbers;
  }
  std::string Text(ContentBase *page, const char *name) { return Find(page, name)->GetText(); }
  // A path that was not requested gives a null value, whose members then read as empty text or 0,
  // so an expected empty string does not prove that a request was made.
  Json::Value LastBody(const char *path) {
    const auto requests = m_server.RequestsTo(path);
    return requests.empty() ? Json::Value() : requests.back().JsonBody();
  }
  // Looks into the server's stored rows, not the list on the page. Null means there is no such
  // result, which is how the tests prove a removal or a refused mark.
  Json::Value StoredResult(const std::string &course, const std::string &examNo) {
    for (const Json::Value &row : m_server.State().DataMember("scanResults"))
      if (row["examCourseId"].asString() == course && row["examNo"].asString() == examNo)
        return row;
    return Json::Value();
  }

  // Members are initialised in the order of declaration, so m_platform has to stay above the
  // reference bound to its server.
  SignedInPlatform m_platform;
  devserver::DevServer &m_server = m_platform.server;
};

constexpr char kResults[] = "/mark/api/scanner/scan_result_page";
constexpr char kMissing[] = "/mark/api/scanner/miss_scan_result_page";

TEST_F(StatistPage, EachQueryTypeAsksForItsStatusesAndShowsItsColumnNine) {
  StatistProbe *page = OpenAsAdministrator();
  // The first query shows statuses 0 and 1 here; 1008 with status 4 and 1009 with status 3 are
  // left out.
  ASSERT_EQ(Numbers(page), (std::vector<std::string>{"1001", "1002", "1003", "1004", "1005"}));
  EXPECT_EQ(Column(page, 1), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Column(page, 2)[0], "一中");
  EXPECT_EQ(Column(page, 3)[0], "<a>1001</a>");
  EXPECT_EQ(Column(page, 4)[0], "数学");
  // Column 9 is the absence mark, so 是 stands at 1002 alone.
  EXPECT_EQ(Column(page, 9), (std::vector<std::string>{"-", "是", "-", "-", "-"}));
  EXPECT_EQ(Column(page, 11)[0], "1:A,2:B,");
  EXPECT_EQ(Column(page, 13)[0], "张老师");
  EXPECT_EQ(Text(page, "LabelTotal"), "5");
  EXPECT_TRUE(Find(page, "ButtonDelete")->IsVisible()) << "an administrator";

  // flag names the additional filter a type sends, or is null if there is none to check; numbers
  // are the rows expected in list order.
  struct Case {
    int type;
    std::vector<int> statuses;
    const char *flag;
    std::vector<std::string> numbers;
  };
  // The status list has three entries in each case, and a shorter set repeats a value: {1, 1, 3}
  // means 1 and 3. Type 2 sends 0, 1 and 2 like type 3 and is narrowed to 1002 by isAbsent.
  const Case cases[] = {
      // clang-format off
      {1, {0, 0, 0}, nullptr, {"1001", "1002", "1004", "1005"}},
      {2, {0, 1, 2}, "isAbsent", {"1002"}},
      {3, {0, 1, 2}, "isOffender", {}},
      {4, {1, 1, 3}, nullptr, {"1003", "1009"}},
      {5, {2, 4, 5}, nullptr, {"1008"}},
      {7, {6, 6, 6}, nullptr, {}},
      // clang-format on
  };
  auto *types = Find<CComboUI>(page, "ComboQueryType");
  for (const Case &c : cases) {
    Pick(types, c.type);
    const Json::Value param = LastBody(kResults)["paramDto"];
    std::vector<int> statuses;
    for (const Json::Value &status : param["statusList"])
      statuses.push_back(status.asInt());
    EXPECT_EQ(statuses, c.statuses) << c.type;
    if (c.flag) {
      EXPECT_TRUE(param[c.flag].asBool()) << c.type;
    }
    EXPECT_EQ(Numbers(page), c.numbers) << c.type;
  }
  // These two checks rely on the last case, type 7, having found nothing; a case added after it
  // has to be empty too.
  EXPECT_EQ(Text(page, "LabelTotal"), "0");
  EXPECT_EQ(List(page)->GetItemAt(0)->GetText(), "暂无数据");

  // The examinees not scanned: a link to mark each absent; no search in all courses.
  Pick(types, kQueryTypeMissing);
  EXPECT_EQ(LastBody(kMissing)["paramDto"]["examCourseId"].asString(), "c-1");
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1006", "1007"}));
  EXPECT_EQ(Column(page, 9), (std::vector<std::string>{"<a>设置</a>", "<a>设置</a>"}));
  EXPECT_TRUE(Find(page, "ButtonCheckAll")->IsVisible());
  EXPECT_FALSE(Find(page, "ButtonDelete")->IsEnabled());
  EXPECT_FALSE(Find(page, "ButtonSearchAll")->IsEnabled());
  // Going back to type 0 has to undo what the missing list changed: the mark-all button goes and
  // delete works again.
  Pick(types, 0);
  EXPECT_FALSE(Find(page, "ButtonCheckAll")->IsVisible());
  EXPECT_TRUE(Find(page, "ButtonDelete")->IsEnabled());
}

TEST_F(StatistPage, ATeacherMarksAbsentOnlyWhereTheExamAllowsIt) {
  StatistProbe *page = OpenAsTeacher();
  EXPECT_FALSE(Find(page, "ButtonDelete")->IsVisible());
  EXPECT_FALSE(Find(page, "ButtonCourseDelete")->IsVisible());
  Pick(Find<CComboUI>(page, "ComboQueryType"), kQueryTypeMissing);
  EXPECT_FALSE(Find(page, "ButtonCheckAll")->IsVisible());
  // Counted before the click, so an equal count afterwards shows that the refusal happened in the
  // page and nothing was posted.
  const std::size_t posted =
      m_server.RequestsTo("/mark/api/scanner/create_scan_result_batch").size();
  // Links in a row go by number: 0 ticks it, 1 opens the paper and 2 marks the examinee absent.
  // The link is there for a teacher too, but here it ends in a message.
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(0), 2));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 请登录管理员账号进行修改。");
  EXPECT_EQ(m_server.RequestsTo("/mark/api/scanner/create_scan_result_batch").size(), posted);

  // The platform lets this exam's scanners mark absentees.
  Pick(page->m_pComboExam, 1);
  EXPECT_EQ(page->m_bAllowSignAbsent, 1);
  Pick(Find<CComboUI>(page, "ComboQueryType"), kQueryTypeMissing);
  EXPECT_TRUE(Find(page, "ButtonCheckAll")->IsVisible());
}

TEST_F(StatistPage, OneAndAllAbsentMarksAreStoredAsAbsentVolumeA) {
  StatistProbe *page = OpenAsAdministrator();
  Pick(Find<CComboUI>(page, "ComboQueryType"), kQueryTypeMissing);
  // Queued first, as the confirmation comes up during the click.
  kit->AnswerMessageBoxes({IDOK});
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(0), 2));
  Settle();
  EXPECT_EQ(kit->MessageBoxes().back().text, "是否确定将该考生：【1006 数学】标记为缺考？");
  // The row is changed in place and stays listed; it leaves the missing list with the next search.
  EXPECT_EQ(Column(page, 9)[0], "是");
  Json::Value stored = StoredResult("c-1", "1006");
  EXPECT_EQ(stored["isAbsent"].asInt(), 1);
  EXPECT_EQ(stored["volumeType"].asString(), "A");
  // Seven results of c-1 plus the new one make 8. Absent are 1002 and 1006, offenders none, so 8 -
  // 2 - 0 = 6 are normal.
  EXPECT_EQ(Text(page, "LabelScanNum"), "8（正常/缺考/违纪人数：6/2/0）");

  // Cancelling asks and posts nothing; OK marks every row of the page.
  kit->Click(Find(page, "ButtonSearch"));
  Settle();
  ASSERT_EQ(Numbers(page), (std::vector<std::string>{"1007"}));
  kit->AnswerMessageBoxes({IDCANCEL});
  kit->Click(Find(page, "ButtonCheckAll"));
  Settle();
  EXPECT_TRUE(StoredResult("c-1", "1007").isNull());
  kit->AnswerMessageBoxes({IDOK});
  kit->Click(Find(page, "ButtonCheckAll"));
  Settle();
  // The question is still the last box after the marks are stored, so success brings up no message
  // of its own.
  EXPECT_EQ(LastBox(), "提示: 确定更改所有考生的缺考标记，并提交修改？");
  EXPECT_EQ(StoredResult("c-1", "1007")["isAbsent"].asInt(), 1);
  EXPECT_TRUE(Rows(page).empty()) << "page 1 again: nobody is missing";
}

TEST_F(StatistPage, SearchesInOneOrAllCoursesAndKeepsTheSearchWhilePaging) {
  StatistProbe *page = OpenAsAdministrator();
  // Without an exam number a search in all courses is refused, unlike the search in one course.
  kit->Click(Find(page, "ButtonSearchAll"));
  Settle();
  EXPECT_EQ(LastBox(), "错误: 准考证号不能为空。");

  Find(page, "EditSearch")->SetText("1001");
  kit->Click(Find(page, "ButtonSearch"));
  Settle();
  EXPECT_EQ(Column(page, 4), (std::vector<std::string>{"数学"}));
  kit->Click(Find(page, "ButtonSearchAll"));
  Settle();
  EXPECT_EQ(Column(page, 4), (std::vector<std::string>{"数学", "物理"}));
  // An empty course id in the request stands for all courses.
  EXPECT_EQ(LastBody(kResults)["paramDto"]["examCourseId"].asString(), "");

  // Another page size loads page 1 of the same search.
  Find(page, "EditSearch")->SetText("");
  Pick(Find<CComboUI>(page, "ComboPageSize"), 1);
  EXPECT_EQ(page->m_pager.m_nPageSize, 50u);
  const Json::Value body = LastBody(kResults);
  EXPECT_EQ(body["paramDto"]["examNo"].asString(), "1001");
  EXPECT_EQ(body["paramDto"]["examCourseId"].asString(), "");
  EXPECT_EQ(body["pageableDto"]["size"].asInt(), 50);
  EXPECT_EQ(Rows(page).size(), 2u);

  // Another query type ends the search.
  Pick(Find<CComboUI>(page, "ComboQueryType"), 4);
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1003", "1009"}));
}

TEST_F(StatistPage, CountiesSchoolsAndRoomsCascadeFromTheHandedOverSchool) {
  // Slot 3 hands over the school. It must match a school of the county chosen below, cty-1, to be
  // found in the list.
  g_strChosenIds[3] = "s-2";
  m_platform.SignIn("teacher01", "Secret#2024");
  // The steps of Open are written out because the region has to be set after signing in and before
  // the page is created.
  g_strRegionId = "cty-1";
  g_strChosenIds[0] = "e-1";
  g_strChosenIds[1] = "c-1";
  auto *page = new StatistProbe(&host->Task());
  host->Adopt(page);
  Settle();
  EXPECT_TRUE(Find(page, "ComboCounty")->IsVisible()) << "a level-0 exam";
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboCounty")),
            (std::vector<std::string>{"全部", "东城区", "西城区"}));
  EXPECT_EQ(Current(Find<CComboUI>(page, "ComboCounty")), "东城区");
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboSchool")),
            (std::vector<std::string>{"全部", "一中", "二中"}));
  EXPECT_EQ(Current(Find<CComboUI>(page, "ComboSchool")), "二中");
  EXPECT_TRUE(g_strChosenIds[3].empty()) << "taken by the first listing";
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1004"}));
  // School s-2 has one student, 1004, who also has the one scan result counted in the next line.
  EXPECT_EQ(Text(page, "LabelStudentNum"), "1");
  EXPECT_EQ(Text(page, "LabelScanNum"), "1（正常/缺考/违纪人数：1/0/0）");

  // Position 0 is 全部, so 2 is 西城区. The choice also moves g_strRegionId, lists the schools anew and
  // drops the school chosen before.
  Pick(Find<CComboUI>(page, "ComboCounty"), 2);
  EXPECT_EQ(g_strRegionId, "cty-2");
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboSchool")), (std::vector<std::string>{"全部", "三中"}));
  EXPECT_EQ(LastBody(kResults)["paramDto"]["countyId"].asString(), "cty-2");
  // School s-3 has three students, but 1007 has no scan and 1008 has status 4, which this query
  // type does not ask for.
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1005"}));
  // With all counties shown again, school 1 is 一中, the one school that has rooms in the fixture.
  Pick(Find<CComboUI>(page, "ComboCounty"), 0);
  Pick(Find<CComboUI>(page, "ComboSchool"), 1);
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboRoom")),
            (std::vector<std::string>{"全部", "101", "102"}));
  Pick(Find<CComboUI>(page, "ComboRoom"), 2);
  EXPECT_EQ(LastBody(kResults)["paramDto"]["examRoom"].asString(), "102");
  // Counted from the student rows, where 1003 alone sits in room 102; the scan results themselves
  // all carry room 101.
  EXPECT_EQ(Text(page, "LabelStudentNum"), "1");

  // A school-level exam of another organisation: the user's own school only, no county.
  Pick(page->m_pComboExam, 2);
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboSchool")), (std::vector<std::string>{"本校"}));
  EXPECT_FALSE(Find(page, "ComboCounty")->IsVisible());
}

TEST_F(StatistPage, TickedRowsAndWholeSchoolsAreRemovedByAnAdministratorOnly) {
  StatistProbe *page = OpenAsAdministrator();
  kit->Click(Find(page, "ButtonDelete"));
  EXPECT_EQ(LastBox(), "提示: 请先选中要删除的数据！");
  kit->Click(Find(page, "ButtonCourseDelete"));
  EXPECT_EQ(LastBox(), "提示: 请选择学校！") << "全部 is no school";

  // Link 0 toggles the tick. Rows 1 and 2, that is 1002 and 1003, stay ticked, while 1004 is
  // ticked and released, so it must survive the removal.
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(1), 0));
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(3), 0));
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(3), 0)); // and unticked again
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(2), 0));
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find(page, "ButtonDelete"));
  Settle();
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1001", "1004", "1005"}));
  EXPECT_TRUE(StoredResult("c-1", "1002").isNull());

  // Ticking all, then the school.
  kit->Click(Find(page, "OptionDeleteCheckAll"));
  // A tick is drawn as the row's background image, so the selected picture's name is what shows
  // it.
  for (CListTextElementUI *row : Rows(page))
    EXPECT_NE(std::string(row->GetBkImage()).find("CTRL_CHECK3_SELECT"), std::string::npos);
  // Position 2 is 二中, whose one result is 1004.
  Pick(Find<CComboUI>(page, "ComboSchool"), 2);
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find(page, "ButtonCourseDelete"));
  Settle();
  EXPECT_EQ(kit->MessageBoxes().back().text,
            "请确认是否要清除【期中考试】考试【数学】科目【二中】学校的扫描数据！");
  EXPECT_TRUE(StoredResult("c-1", "1004").isNull());
  // 1005 was ticked a moment ago and is kept: this removal goes by the school, not by the ticks.
  EXPECT_FALSE(StoredResult("c-1", "1005").isNull());
}

TEST_F(StatistPage, ATeachersRemovalIsRefusedByThePlatformAndShown) {
  StatistProbe *page = OpenAsTeacher();
  // A teacher can still tick a row; what is missing is the button, so the handler is called
  // directly with an empty notification.
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(0), 0));
  kit->AnswerMessageBoxes({IDYES});
  TNotifyUI click;
  page->OnDeleteSelected(click); // the button is hidden; the platform still checks
  Settle();
  // The text is the server's reason passed on to the user, and the row is still stored.
  EXPECT_EQ(LastBox(), "提示: 没有删除扫描数据的权限");
  EXPECT_FALSE(StoredResult("c-1", "1001").isNull());
}

TEST_F(StatistPage, ACorrectionPostsThePaperWithItsDisputeProcessed) {
  StatistProbe *page = OpenAsAdministrator();
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(2), 1)); // 1003, status 1
  Settle();

  // The editor takes the place of the list while a paper is open, and saving has to bring the list
  // back.
  ASSERT_TRUE(Find(page, "WindowEditor")->IsVisible());
  EXPECT_FALSE(Find(page, "ListArea")->IsVisible());
  // Nothing is edited before saving, so the answers must return exactly as loaded, while the
  // status goes from 1 to 2.
  kit->Click(page->m_pEditor->FindSubControl("ButtonModify"));
  Settle();
  const Json::Value stored = StoredResult("c-1", "1003");
  EXPECT_EQ(stored["status"].asInt(), 2);
  EXPECT_EQ(stored["objectiveAnswerStr"].asString(), "1:A,2:B,");
  EXPECT_EQ(stored["originalValue"].asString(), "1:A&0,2:B&0,");
  EXPECT_FALSE(Find(page, "WindowEditor")->IsVisible());
  // The count stays 5 because status 2 is still among those the first query type shows.
  EXPECT_EQ(Rows(page).size(), 5u) << "the page loaded again";

  // A paper whose images cannot be had says so; one without images shows nothing.
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(0), 1)); // 1001: its image is not stored
  Settle();
  EXPECT_EQ(LastBox(), "错误: 网络异常，请重试");
  EXPECT_FALSE(Find(page, "WindowEditor")->IsVisible());
  // Counted after the error above, so an equal number means that 1002, which has no images, opened
  // neither a box nor the editor.
  const std::size_t boxes = kit->MessageBoxes().size();
  ASSERT_TRUE(kit->ClickLink(Rows(page).at(1), 1)); // 1002: no images
  Settle();
  EXPECT_EQ(kit->MessageBoxes().size(), boxes);
  EXPECT_FALSE(Find(page, "WindowEditor")->IsVisible());
}

TEST_F(StatistPage, TheExportIsWrittenIntoTheChosenFolderUnderASafeName) {
  testfiles::TempFolder files;
  // Starts from the current providers and replaces the folder chooser alone, so no dialog opens.
  // files is declared before scoped and outlives it, so the lambda's reference holds for as long
  // as the provider is installed.
  Providers providers = CurrentProviders();
  providers.chooseFolder = [&](const ChooseFolderRequest &request) -> std::optional<std::string> {
    EXPECT_EQ(request.title, "选择数据目录");
    return files.path().string();
  };
  ScopedProviders scoped(providers);
  StatistProbe *page = OpenAsAdministrator();
  kit->Click(Find(page, "ButtonExport"));
  Settle();
  // The name is the exam's text with -miss_scan.zip added.
  const fs::path written = files.path() / "期中考试-miss_scan.zip";
  EXPECT_EQ(LastBox(), "提示: 导出扫描数据成功\n" + written.string());
  EXPECT_TRUE(fs::is_regular_file(written));

  // An exam text with separators and ".." stays one name inside the folder.
  Pick(page->m_pComboExam, 1);
  Pick(page->m_pComboCourse, 0);
  kit->Click(Find(page, "ButtonExport"));
  Settle();
  std::vector<fs::path> names;
  // Searches subfolders too, so a separator left in the name would show up as an additional
  // directory entry.
  for (const auto &entry : fs::recursive_directory_iterator(files.path()))
    names.push_back(entry.path().lexically_relative(files.path()));
  // One file from each export. A file written outside through ".." would leave a single entry
  // here.
  EXPECT_EQ(names.size(), 2u);
  // Iterating a path gives its components, so a distance of 1 means a plain name; folder/file
  // would give 2.
  for (const fs::path &name : names)
    EXPECT_EQ(std::distance(name.begin(), name.end()), 1) << name;
}

} // namespace
