// The local-upload page with our web page in the browser control, offscreen, driven through
// the page's DOM: the lists by role and subject, ticks and the batch upload, a row's delete,
// requests that are refused, the job's parameters and the pre-check of ended courses.
#include "local_fixture.h"

#include "../../tests/pages_fixture.h"

#include <content/contentlocal.h>
#include <content/local/localwebfolder.h>

#include <win/desktop.h>

#include <QWebEnginePage>
#include <QWebEngineView>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

#ifdef __SANITIZE_ADDRESS__
// The web engine deletes some of its own objects through a pointer of another size.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

using namespace localtest;
using namespace pagetest;

namespace {

constexpr char kDeleteQuestion[] =
    "该操作将删除本地所选科目本地答题卡图片与识别结果，是否确定执行删除操作？";

// Runs the real page against a local server and store. Tests act through the web page or the
// native button, then pump the event loop until a visible effect appears: a table row, a message
// box, the selection or the parameters file. `gate` holds image PUTs so that a job can be looked
// at while it runs.
class LocalPage : public PageTest {
protected:
  void SetUp() override {
    const char *state = std::getenv("XDG_STATE_HOME");
    m_state = state ? std::optional<std::string>(state) : std::nullopt;
    // Has to come before the first use of `folder`, which the state path below is built from.
    PageTest::SetUp();
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    m_server.Start(ScanFixture());
    // Lets each image PUT pass through the gate. While the gate is closed the job waits at its
    // first image.
    m_server.SetRequestListener([this](const devserver::RecordedRequest &request) {
      if (request.method == "PUT")
        gate.Pass();
    });
    server.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
    std::string error, name, role, region, area;
    // A failed login ends the set-up here and the test body is not run; TearDown still is, hence
    // its check of `host`.
    ASSERT_EQ(server.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
    server.exams = {Exam("e-1", "期中考试"), Exam("e-2", "已归档考试")};
    g_strUserId = "u-1";
    g_strUserName = "张老师";
    // With both roles the user sees the scans of all users; with XXJS alone, just his own.
    g_strUserRoles = "XXJS,XXGLY";
    fs::create_directories(folder / "data");
    store.emplace(ContentBase::GetLocalDatabasePath());
    // Opens the store once, so that it is there for the page even in a test that adds no scan.
    LocalDatabase create(store->Path());
  }
  void TearDown() override {
    // First of all, since a job held at the gate would never finish and the wait below would not
    // end by itself.
    gate.Open();
    if (host && host->Page())
      PumpUntil([&] { return !Local()->IsBusy(); });
    PageTest::TearDown();
    // The listener uses `gate`, which is destroyed before m_server because it is declared after
    // it.
    m_server.SetRequestListener(nullptr);
    server.StopRefreshThread();
    net::SetTransportOptions({});
    // These are globals, so the next test would inherit the user.
    g_strUserId.clear();
    g_strUserName.clear();
    g_strUserRoles.clear();
    m_state ? ::setenv("XDG_STATE_HOME", m_state->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  }

  // The exam is chosen through the global that the page reads; `handedOver` turns up as
  // pre_scan_id in the parameters file.
  ContentLocal *Open(const std::string &exam = "e-1", const std::string &handedOver = "") {
    g_strChosenIds[0] = exam;
    auto *page = dynamic_cast<ContentLocal *>(host->OpenPage(PAGE_LOCAL, handedOver));
    Settle();
    return page;
  }
  ContentLocal *Local() const { return dynamic_cast<ContentLocal *>(host->Page()); }
  QWebEnginePage *Web() {
    auto *browser =
        dynamic_cast<DuiLib::CWebBrowserUI *>(Local()->FindSubControl("webBrowser_control"));
    return browser && browser->GetWebView() ? browser->GetWebView()->page() : nullptr;
  }

  // The browser answers asynchronously, so the event loop is pumped until the callback has filled
  // `result`.
  QVariant Js(const QString &script) {
    std::optional<QVariant> result;
    Web()->runJavaScript(script, [&result](const QVariant &value) { result = value; });
    PumpUntil([&] { return result.has_value(); });
    return result.value_or(QVariant());
  }
  // The table once the page has read its parameters: one text per row, cells joined by "|".
  std::vector<std::string> Table() {
    // "-" stands for a page that has not read its parameters, to tell it from a loaded table
    // without rows, which gives an empty text. slice(1, 8) leaves out the tick box and takes seven
    // cells, as in "数学|期中考试|用户u-1|2|0|2|待上传".
    const QString text =
        Js("!document.body || document.body.dataset.loaded !== 'true' ? '-' : "
           "Array.from(document.querySelectorAll('#rows tr')).map(r => "
           "Array.from(r.cells).slice(1, 8).map(c => c.textContent).join('|')).join('\\n')")
            .toString();
    if (text == "-")
      return {"(not loaded)"};
    std::vector<std::string> rows;
    for (const QString &row : text.split('\n', Qt::SkipEmptyParts))
      rows.push_back(row.toStdString());
    return rows;
  }
  void WaitForTable(const std::function<bool(const std::vector<std::string> &)> &ready) {
    PumpUntil([&] { return ready(Table()); });
  }
  void WaitForRows(std::size_t count) {
    WaitForTable([count](const auto &rows) {
      // The "(not loaded)" marker is itself one row, so waiting for exactly one row must rule it
      // out.
      return rows.size() == count && (count != 1 || rows[0] != "(not loaded)");
    });
  }
  // What the web page does when a row's box is ticked or one of its buttons is pressed.
  void ClickInPage(const std::string &elementId) {
    Js(QString::fromStdString("document.getElementById('" + elementId + "').click(); 1"));
  }
  // The web page sends its requests to the program as a navigation with a query; this does the
  // same with any query a test wants.
  void Navigate(const std::string &query) {
    Js(QString::fromStdString("location.href = '" + query + "'; 1"));
  }

  std::string ParamsFile() {
    std::ifstream file(Local()->WebFolder() / "params.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto &box : kit->MessageBoxes())
      texts.push_back(box.text);
    return texts;
  }
  // Looks through all boxes shown so far, so a text that appeared earlier ends the wait at once.
  void WaitForBox(const std::string &text) {
    PumpUntil([&] {
      const auto texts = Boxes();
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    });
  }

  fs::path Course(const std::string &course) const {
    return folder / "data" / "qpln" / "teacher01" / "期中考试[e-1]" / course;
  }
  // `exam` goes into the scan row alone; the images are placed under e-1 whatever it is. Exam
  // numbers are made from the course, as c-math-1, so they do not clash between two scans.
  std::int64_t ScanWithPapers(const std::string &userId, const std::string &courseId,
                              const std::string &courseName, int papers,
                              const std::string &exam = "e-1") {
    const std::int64_t scan = store->AddScan(userId, exam, courseId, courseName, papers);
    for (int i = 1; i <= papers; ++i) {
      const std::string no = courseId + "-" + std::to_string(i);
      const fs::path dir = Course(courseName + "[" + courseId + "]") / "b" / "r";
      Json::Value result = PaperResult(no);
      // PaperResult would put c-math here for 化学 as well.
      result["examCourseId"] = courseId;
      store->AddPaper(
          scan, {no, result, WriteImage(dir / (no + "_1.jpg")), WriteImage(dir / (no + "_2.jpg"))});
    }
    return scan;
  }
  // A scan for 数学 (one paper unless told) and one of one paper for 化学, listed and both
  // ticked.
  std::pair<std::int64_t, std::int64_t> MathAndChemistryTicked(int mathPapers = 1) {
    const std::int64_t math = ScanWithPapers("u-1", "c-math", "数学", mathPapers);
    const std::int64_t chem = ScanWithPapers("u-1", "c-chem", "化学", 1);
    ContentLocal *page = Open();
    WaitForRows(2);
    // Hands the selection over by the query instead of clicking two boxes; %2C is the encoded
    // comma.
    Navigate("local.html?selected_ids=" + std::to_string(math) + "%2C" + std::to_string(chem));
    PumpUntil([&] { return page->SelectedIds().size() == 2; });
    return {math, chem};
  }
  // A table name cannot be a bound parameter, so it is joined into the statement.
  std::string Count(const char *table) const {
    return store->Value(std::string("SELECT count(*) FROM ") + table);
  }

  devserver::DevServer m_server;
  PutGate gate;
  std::optional<LocalStore> store;

private:
  std::optional<std::string> m_state;
};

TEST_F(LocalPage, AnAdministratorSeesEveryUsersScansAndATeacherHisOwnInSubjectOrder) {
  // Stored out of subject order on purpose. 高一语文(2) comes fifth here and first in the table, so
  // the order goes by the subject within the name; the scan of e-2 is not listed.
  store->AddScan("u-1", "e-1", "c-it", "信息技术", 1);
  store->AddScan("u-1", "e-1", "c-math", "数学", 2);
  store->AddScan("u-2", "e-1", "c-ethics", "道德与法治", 3);
  store->AddScan("u-2", "e-1", "c-politics", "政治", 4);
  store->AddScan("u-1", "e-1", "c-chinese", "高一语文(2)", 5);
  store->AddScan("u-1", "e-2", "c-math", "数学", 6);
  Open();
  WaitForRows(5);
  EXPECT_EQ(Table(), (std::vector<std::string>{"高一语文(2)|期中考试|用户u-1|5|0|5|待上传",
                                               "数学|期中考试|用户u-1|2|0|2|待上传",
                                               "政治|期中考试|用户u-2|4|0|4|待上传",
                                               "道德与法治|期中考试|用户u-2|3|0|3|待上传",
                                               "信息技术|期中考试|用户u-1|1|0|1|待上传"}));
  // The list is made for the user at opening, so the page is closed before the user changes.
  host->ClosePage();
  Settle();

  g_strUserId = "u-2";
  g_strUserRoles = "XXJS";
  Open();
  WaitForRows(2);
  EXPECT_EQ(Table(), (std::vector<std::string>{"政治|期中考试|用户u-2|4|0|4|待上传",
                                               "道德与法治|期中考试|用户u-2|3|0|3|待上传"}));
}

TEST_F(LocalPage, WithoutAnExamTheDataIsEmptyAndThePageIsOurPrivateCopy) {
  server.exams.clear();
  ContentLocal *page = Open("", "17");
  WaitForRows(0);
  EXPECT_EQ(ParamsFile(), "{\"data\":\"\",\"pre_scan_id\":\"17\"}\n");
  struct stat info {};
  ASSERT_EQ(::stat(page->WebFolder().c_str(), &info), 0);
  // The mask leaves the permission bits and drops the file type.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((page->WebFolder() / "params.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(page->WebFolder(), folder / "state" / "varnel" / "web");
  EXPECT_TRUE(Web()->url().toLocalFile().toStdString() ==
              (page->WebFolder() / "local.html").string());
}

TEST_F(LocalPage, TwoTickedRowsAreUploadedByTheBatchButtonAndTheTableShowsTheCounters) {
  const std::int64_t math = ScanWithPapers("u-1", "c-math", "数学", 2);
  const std::int64_t chem = ScanWithPapers("u-1", "c-chem", "化学", 1);
  ContentLocal *page = Open();
  WaitForRows(2);
  ClickInPage("check-" + std::to_string(math));
  ClickInPage("check-" + std::to_string(chem));
  PumpUntil([&] { return page->SelectedIds().size() == 2; });

  // Closed before the click, otherwise the job could be over before the busy parameters are read.
  gate.Close();
  kit->Click(page->FindSubControl("ButtonUploadLocal"));
  PumpUntil([&] { return gate.Arrived() > 0; });
  const std::string busy = ParamsFile();
  EXPECT_NE(busy.find("\"work_state\":\"BUSY\""), std::string::npos) << busy;
  EXPECT_NE(busy.find("\"action\":\"upload\""), std::string::npos) << busy;
  // The first ticked row, 数学, is the one being worked on.
  EXPECT_NE(busy.find("\"work_id\":\"" + std::to_string(math) + "\""), std::string::npos);
  EXPECT_EQ(page->Deactivate(), -1) << "the page stays while a job runs";
  EXPECT_EQ(Boxes().back(), "正在提交数据");
  gate.Open();

  WaitForBox("上传已完成");
  WaitForTable([](const auto &rows) {
    return rows.size() == 2 && rows[0] == "数学|期中考试|用户u-1|2|2|0|已上传" &&
           rows[1] == "化学|期中考试|用户u-1|1|1|0|已上传";
  });
  const Json::Value params = *ParseJson(ParamsFile());
  // The members about the running job are gone again once it has ended.
  EXPECT_EQ(params.getMemberNames(), (std::vector<std::string>{"data", "pre_scan_id"}));
  EXPECT_EQ(m_server.State().DataMember("scanResults").size(), 3u);
  EXPECT_TRUE(page->SelectedIds().empty()) << "the reload empties the selection";
}

TEST_F(LocalPage, ARowsDeleteAsksThenTheRowsAndTheFolderAreGone) {
  const std::int64_t math = ScanWithPapers("u-1", "c-math", "数学", 2);
  ScanWithPapers("u-1", "c-chem", "化学", 1);
  Open();
  WaitForRows(2);
  // One answer for one box: the first question is cancelled, the second, below, is not.
  kit->AnswerMessageBoxes({IDCANCEL});
  ClickInPage("delete-" + std::to_string(math));
  WaitForBox(kDeleteQuestion);
  // Gives a deletion started in spite of the cancel time to show itself in the count.
  Settle();
  EXPECT_EQ(Count("scans"), "2") << "cancelled";

  ClickInPage("delete-" + std::to_string(math));
  WaitForBox("删除已完成");
  const std::vector<std::string> boxes = Boxes();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(kDeleteQuestion)), 2);
  WaitForRows(1);
  EXPECT_EQ(Count("scans"), "1");
  EXPECT_EQ(Count("recogs"), "1");
  EXPECT_FALSE(fs::exists(Course("数学[c-math]")));
  EXPECT_TRUE(fs::exists(Course("化学[c-chem]")));
}

TEST_F(LocalPage, BadRequestsChangeNothingAndSayWhy) {
  g_strUserId = "u-2";
  g_strUserRoles = "XXJS";
  const std::int64_t own = ScanWithPapers("u-2", "c-math", "数学", 1);
  const std::int64_t others = ScanWithPapers("u-1", "c-chem", "化学", 1);
  ContentLocal *page = Open();
  WaitForRows(1);
  const std::string id = std::to_string(own);
  // A comma at the end is accepted, while an empty number between two commas is refused below.
  Navigate("local.html?selected_ids=" + id + ",");
  PumpUntil([&] { return page->SelectedIds() == std::vector<std::int64_t>{own}; });

  // A bad part refuses the whole request: in the third case the good id before "x" is not taken
  // over either. The last case names a scan that exists but belongs to another user and so is not
  // in his list.
  const struct {
    std::string query;
    std::string notice;
  } cases[] = {
      {"local.html?selected_ids=" + id + "&action=launch&sponsor=", "未知的操作“launch”"},
      {"local.html?selected_ids=7,,9", "扫描编号“”无效"},
      {"local.html?selected_ids=" + id + "%2Cx", "扫描编号“x”无效"},
      {"local.html?action=upload&sponsor=", "未指明要处理的扫描"},
      {"local.html?selected_ids=" + std::to_string(others) + "&action=delete&sponsor=",
       "扫描 " + std::to_string(others) + " 不在当前列表中"},
  };
  for (const auto &c : cases) {
    // Counting boxes, not looking for a text, makes sure the wait ends on the answer to this very
    // request.
    const std::size_t before = Boxes().size();
    Navigate(c.query);
    PumpUntil([&] { return Boxes().size() > before; });
    EXPECT_EQ(Boxes().back(), "网页请求无效：" + c.notice) << c.query;
    EXPECT_EQ(page->SelectedIds(), std::vector<std::int64_t>{own}) << c.query;
  }
  // Another file or another scheme is not loaded and not read.
  for (const char *elsewhere : {"other.html?selected_ids=", "http://127.0.0.1:9/"}) {
    Navigate(elsewhere);
    Settle();
  }
  Settle();
  EXPECT_FALSE(page->IsBusy());
  EXPECT_EQ(page->SelectedIds(), std::vector<std::int64_t>{own});
  EXPECT_EQ(Count("scans"), "2");
  EXPECT_TRUE(m_server.RequestsTo("/mark/api/scanner/create_scan_result_batch").empty());
  // Neither navigation has moved the page away from the private copy.
  EXPECT_TRUE(Web()->url().toLocalFile().endsWith("/local.html"));
  WaitForRows(1);
}

TEST_F(LocalPage, ThePreCheckNamesTheEndedCoursesAndUploadsNothing) {
  m_server.State().WithData([](Json::Value &data) {
    for (Json::Value &course : data["courses"])
      if (course["courseId"] == "c-math" || course["courseId"] == "c-chem")
        course["status"] = 50;
  });
  MathAndChemistryTicked();
  ContentLocal *page = Local();
  kit->Click(page->FindSubControl("ButtonUploadLocal"));
  // Both courses are named in one box, joined by "、".
  WaitForBox("数学、化学已结束阅卷，请继续阅卷后再上传试卷！");
  EXPECT_FALSE(page->IsBusy());
  // No PUT reached the server, so the check ended the upload before any paper was handled.
  EXPECT_EQ(gate.Arrived(), 0);
  EXPECT_TRUE(m_server.RequestsTo("/mark/api/scanner/create_scan_result_batch").empty());
}

TEST_F(LocalPage, ClosingTheProgramStopsAfterThePageOfFiftyBeingSent) {
  const auto [math, chem] = MathAndChemistryTicked(120);
  ContentLocal *page = Local();
  // Holds the job inside its first page of 50, so that the shutdown surely arrives while that page
  // is being sent.
  gate.Close();
  kit->Click(page->FindSubControl("ButtonUploadLocal"));
  PumpUntil([&] { return gate.Arrived() > 0; });

  // Has to precede gate.Open(); the other way round the job could reach the second page before it
  // is told to stop.
  page->ShutDown(); // the program ends: the main window tells every page first
  gate.Open();
  host->RemovePage();
  kit->PumpUntilIdle(); // the page goes, waiting for its job
  const std::vector<std::string> boxes = Boxes();
  EXPECT_EQ(boxes.back(), "正在提交数据");
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string("上传已完成")), 0);
  // The first page of 50 papers went whole and is counted; no other was started.
  EXPECT_EQ(store->Value("SELECT result_uploaded FROM scans WHERE id = ?", {math}), "50");
  // 120 papers less the 50 sent. The counters are written even though the job was stopped.
  EXPECT_EQ(store->Value("SELECT tobe_uploaded FROM scans WHERE id = ?", {math}), "70");
  EXPECT_EQ(store->Value("SELECT count(*) FROM recogs WHERE result_upload = 1"), "50");
  EXPECT_EQ(gate.Arrived(), 100) << "two pages of each of the 50 papers";
  EXPECT_EQ(store->Value("SELECT result_uploaded FROM scans WHERE id = ?", {chem}), "0");
}

TEST_F(LocalPage, AJobsEndIsWrittenForThePageEvenWhenTheStoreCannotBeReadThen) {
  MathAndChemistryTicked();
  ContentLocal *page = Local();
  gate.Close();
  kit->Click(page->FindSubControl("ButtonUploadLocal"));
  PumpUntil([&] { return gate.Arrived() > 0; });
  EXPECT_NE(ParamsFile().find("\"work_state\":\"BUSY\""), std::string::npos);

  // The store goes away under the job (a folder in its place cannot be opened).
  const fs::path path = store->Path();
  // Renamed, not deleted, so that it can be put back at the end.
  fs::rename(path, path.string() + ".away");
  fs::create_directory(path);
  gate.Open();
  PumpUntil([&] {
    const auto texts = Boxes();
    // Any box beginning with 上传 ends the wait; how the job says it ended is left open, since its
    // store vanished under it.
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string &text) { return text.rfind("上传", 0) == 0; });
  });
  EXPECT_FALSE(page->IsBusy());
  // If BUSY stayed in the file, the web page would go on showing a running job.
  EXPECT_EQ(ParamsFile().find("BUSY"), std::string::npos) << ParamsFile();
  // Removes the empty folder and puts the store back before the page is torn down.
  fs::remove(path);
  fs::rename(path.string() + ".away", path);
}

} // namespace
