// The answer-key page against devserver: generated answer sheets are scanned through a
// folder source (or read from two files in test mode), recognised with the course's template,
// corrected in the editor and saved per volume; the template load and the save fail with the
// texts the operator sees. Sheets whose volume the generator cannot mark at will (a B sheet,
// an unread volume mark) are read by a scripted recognizer.
#include "../../tests/pages_fixture.h"

#include "../../../image/tests/scripted_recognizer.h"
#include "../../../network/tests/network_test_support.h"

#include <content/result/contentanswer.h>
#include <content/result/paneleditor.h>
#include <control/controlscanner.h>
#include <network/replyvalues.h>
#include <network/storagerequest.h>

#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>
#include <twain/folder_source.h>

#include <ui/button.h>
#include <ui/edit.h>

#include <win/desktop.h>

#include <json/reader.h>
#include <opencv2/imgcodecs.hpp>

#include <fstream>

using namespace DuiLib;
using namespace pagetest;

namespace {

namespace fs = std::filesystem;

// Both the recorded posts and the injected refusal are matched by this path, so it has to be the
// one the page saves to.
constexpr char kStandardAnswers[] = "/mark/api/scanner/scan_standard_answers";

// Copies by length while the block is locked, so zero bytes inside an image survive and the string
// outlives the lock.
std::string BytesOf(HGLOBAL block) {
  const win::GlobalLockGuard locked(block);
  return std::string(static_cast<const char *>(locked.data()), locked.size());
}

// The encoded bytes are served as the template page and later compared byte for byte with what the
// page loaded, so the tests compare against this same string and not against a second encoding.
std::string Png(const cv::Mat &image) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The first volume box on the front page decides; a sheet without such a box counts as not marked.
bool VolumeMarked(const sheetgen::SheetTruth &truth) {
  for (const sheetgen::BoxTruth &box : truth.pages[0].boxes)
    if (box.kind == sheetgen::BoxKind::Volume)
      return box.expected == 2;
  return false;
}

// The generated course: its template, blank pages and key sheets with the volume box filled
// (two, the second with an empty exam-number grid).
struct Course {
  std::string json;
  std::string twoVolumes;
  std::string front, back;
  std::vector<sheetgen::GeneratedSheet> marked;
  sheetgen::GeneratedSheet withoutNumber;
};

// Built on the first call and then shared by the tests of the process, because rendering the pages
// and sheets is repeated work. It is const, so no test can change what another one feeds or
// compares.
const Course &Generated() {
  static const Course course = [] {
    Course out;
    const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    out.json = sheetgen::TemplateToJson(sheet);
    out.twoVolumes = sheetgen::TwoVolumeTemplateJson(sheet);
    const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(sheet);
    out.front = Png(blank[0]);
    out.back = Png(blank[1]);
    const sheetgen::Profile clean = *sheetgen::FindProfile("clean");
    // The index moves on for skipped sheets too. If sheet 0 is unmarked and 1 and 2 are marked,
    // the list holds 1 and 2: two different sheets, which the replacement test needs to tell the
    // newer key from the older.
    for (int index = 0; out.marked.size() < 2; ++index) {
      sheetgen::GeneratedSheet made = sheetgen::MakeSheet(sheet, blank, clean, 7, index);
      if (VolumeMarked(made.truth))
        out.marked.push_back(std::move(made));
    }
    // Works on a copy, so the profile of the marked sheets keeps its grid. This sheet is not
    // tested for a volume mark, which is enough because it is only scanned with the one-volume
    // template.
    sheetgen::Profile empty = clean;
    sheetgen::SetProfileValue(empty, "emptyGrid", 1.0);
    out.withoutNumber = sheetgen::MakeSheet(sheet, blank, empty, 7, 0);
    return out;
  }();
  return course;
}

// Keys are assigned one after the other, so a key given twice would keep its last value.
Json::Value Row(std::initializer_list<std::pair<const char *, Json::Value>> members) {
  Json::Value row(Json::objectValue);
  for (const auto &[key, value] : members)
    row[key] = value;
  return row;
}

// The template's pages without the volume box: one volume.
std::string OneVolume(const std::string &json) {
  // The box is taken from each page while the pages themselves stay, so the page count is
  // unchanged and only the volume choice disappears.
  Json::Value pages;
  Json::Reader().parse(json, pages);
  for (Json::Value &page : pages)
    page.removeMember("volumn");
  return CompactJson(pages);
}
// What a scripted recognizer reads: two answered questions and a volume mark of the level.
std::string ScriptedSheet(const char *volume) {
  // A 2 stands for a filled option, by position: [0,2,0,0] is the second one and reads "B",
  // [2,0,0,2] is the first and fourth and reads "AD". The array has two pages, the back one empty.
  return std::string(R"([{"volumn":{"rect":[10,10,30,30],"name":")") + volume +
         R"("},"choice":[{"index":1,"value":[0,2,0,0]},{"index":2,"value":[2,0,0,2]}]},{}])";
}

// Makes inherited members reachable for the tests without changing any behaviour. Most are only
// read; m_makeRecognizer is replaced to script a sheet.
class AnswerPage : public ContentAnswer {
public:
  using ContentAnswer::ContentAnswer;
  using ContentAnswer::m_bNothingToSave;
  using ContentAnswer::m_entryNodes;
  using ContentAnswer::m_hTemplatePages;
  using ContentAnswer::m_makeRecognizer;
  using ContentAnswer::m_nTemplatePages;
  using ContentAnswer::m_pListResult;
  using ContentAnswer::m_strCourseId;
  using ContentAnswer::m_uPageFlags;
};

// Each test gets its own server, login and scanner folder. A test calls Open() first, then Feed()
// or ScriptSheet(), then Scan() and Save(); each of these steps but the feeding ones settles the
// page before it returns, so the checks can follow directly.
class AnswerPageTest : public PageTest {
protected:
  // The order matters: the settings are derived from the started server, and the template
  // addresses seeded afterwards contain its endpoint. The client is logged in before it is
  // installed for the page to use.
  void SetUp() override {
    PageTest::SetUp();
    m_server.Start(Fixture());
    m_client.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
    SeedTemplates();
    std::string error, name, role, region, area;
    ASSERT_EQ(m_client.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
    m_installed.emplace(m_client);
    // This is the organisation of exam "e-own" and not that of "e-other", which is what separates
    // the two in the organisation test.
    g_strAreaId = "area-3";
    g_strLastScanner.clear();
    feeder = folder / "feeder";
    fs::create_directories(feeder);
    m_source = twain::AddFolderSource(feeder, "答题卡文件夹");
  }
  // The page goes first, while the scanner source and the client it works with still exist. The
  // globals are put back as well, since the next test runs in the same process.
  void TearDown() override {
    host->ClosePage();
    Settle();
    twain::RemoveSourceProvider(m_source);
    m_installed.reset();
    m_client.StopRefreshThread();
    net::SetTransportOptions({});
    g_strAreaId.clear();
    PageTest::TearDown();
  }

  // Adds to the common fixture the exams and courses these tests open; the templates follow in
  // SeedTemplates(), because their addresses need the running server.
  static Json::Value Fixture() {
    Json::Value fixture = TestFixture();
    auto exam = [](const char *id, const char *name, int level, const char *org) {
      return Row({{"id", id},
                  {"name", name},
                  {"gradeName", "高三"},
                  {"startTime", "2025-01-10 08:00:00"},
                  {"orgId", org},
                  {"schoolCount", 1},
                  {"hasSplit", false},
                  {"level", level},
                  {"state", 3}});
    };
    // "e-key" is held by "org-1", which is not the operator's area either, yet its courses can be
    // keyed. A foreign organisation blocks the page for the level 4 exam "e-other", not for this
    // level 1 exam.
    fixture["exams"].append(exam("e-key", "期末考试", 1, "org-1"));
    fixture["exams"].append(exam("e-own", "区县联考", 4, "area-3"));
    fixture["exams"].append(exam("e-other", "外区联考", 4, "org-9"));
    auto course = [](const char *exam, const char *id, const char *tpl) {
      return Row({{"examId", exam},
                  {"courseId", id},
                  {"courseName", id},
                  {"paperTemplateId", tpl},
                  {"artCategory", 0}});
    };
    // Skipping three characters drops "tpl" and keeps the dash: "tpl-one" gives "-one" and so the
    // course "c-one". A new template in this list gets its course id the same way.
    for (const char *tpl :
         {"tpl-one", "tpl-ab", "tpl-text", "tpl-object", "tpl-nopage", "tpl-missing", "tpl-host"})
      fixture["courses"].append(course("e-key", (std::string("c") + (tpl + 3)).c_str(), tpl));
    fixture["courses"].append(course("e-own", "c-own", "tpl-one"));
    fixture["courses"].append(course("e-other", "c-other", "tpl-one"));
    return fixture;
  }

  std::string Endpoint() const { return m_server.BaseUrl(""); }

  // Stores the two page images once and lets the templates refer to them, so they differ only in
  // configuration, page list or form of address.
  void SeedTemplates() {
    const Course &course = Generated();
    devserver::ServiceState &state = m_server.State();
    state.PutObject("varn-dev/templates/front.png", course.front);
    state.PutObject("varn-dev/templates/back.png", course.back);
    auto page = [&](const char *volume, int number, const std::string &url) {
      return Row({{"pageNum", number}, {"volumeType", volume}, {"url", url}});
    };
    // Both forms name the same stored object: here the bucket is the first part of the path, in
    // the next one it is part of the host name and the path holds only the object key.
    const std::string pathUrl = Endpoint() + "/varn-dev/templates/";
    const std::string hostUrl = "https://varn-dev." + EndpointHost(Endpoint()) + "/templates/";
    Json::Value one(Json::arrayValue), two(Json::arrayValue), missing(Json::arrayValue),
        hosted(Json::arrayValue);
    // Listed out of volume order: the load sorts them.
    two.append(page("B", 1, pathUrl + "front.png"));
    two.append(page("B", 2, pathUrl + "back.png"));
    // The A pages go into both lists, so "one" has two pages and "two" ends up with four, the B
    // pages standing first.
    for (Json::Value *list : {&one, &two}) {
      list->append(page("A", 1, pathUrl + "front.png"));
      list->append(page("A", 2, pathUrl + "back.png"));
    }
    missing.append(page("A", 1, pathUrl + "front.png"));
    // No object is stored under this name. Configuration and list are in order, so the image
    // download is what fails for this template.
    missing.append(page("A", 2, pathUrl + "none.png"));
    hosted.append(page("A", 1, hostUrl + "front.png"));
    hosted.append(page("A", 2, hostUrl + "back.png"));
    state.WithData([&](Json::Value &data) {
      auto add = [&](const char *id, const std::string &config, const Json::Value &list) {
        data["templates"].append(Row({{"id", id}, {"config", config}, {"attachments", list}}));
      };
      add("tpl-one", OneVolume(course.json), one);
      add("tpl-ab", course.twoVolumes, two);
      // The three broken configurations come with a good page list, so the failure can only come
      // from the text: one is not JSON, one is JSON but no array, and one has a second page
      // without "pagenum".
      add("tpl-text", "not json", one);
      add("tpl-object", R"({"pagenum":65537})", one);
      add("tpl-nopage", R"([{"pagenum":65537},{"absent":{}}])", one);
      add("tpl-missing", OneVolume(course.json), missing);
      add("tpl-host", OneVolume(course.json), hosted);
    });
  }

  // The ids are set before the page is built, since they tell it which exam and course to choose.
  // A test that has closed the page must call this again before it uses the pointer.
  AnswerPage *Open(const char *exam, const char *course) {
    g_strChosenIds[0] = exam;
    g_strChosenIds[1] = course;
    page = new AnswerPage(&host->Task());
    host->Adopt(page);
    Settle();
    return page;
  }

  // The sheet is the only one in the feeder when the scanner is started.
  void Feed(const sheetgen::GeneratedSheet &sheet) {
    // Emptying the folder keeps the images of an earlier sheet out of this scan.
    fs::remove_all(feeder);
    fs::create_directories(feeder);
    cv::imwrite((feeder / "1-1.png").string(), sheet.scans[0]);
    cv::imwrite((feeder / "1-2.png").string(), sheet.scans[1]);
  }
  // Returns after settling, so a caller may look at the entry or at the message box at once.
  void Scan() {
    kit->Click(Find(page, "ButtonScan"));
    Settle();
  }
  void Save() {
    kit->Click(Find(page, "ButtonUpload"));
    Settle();
  }
  // The next sheets are read by the scripted recognizer (from a generated sheet in the
  // feeder).
  void ScriptSheet(const char *volume, int volumeLevel) {
    // The scanner still has to deliver two images, so a real sheet lies in the feeder; what is
    // marked on it does not reach the result.
    Feed(Generated().marked[0]);
    // Both scripted volumes get the same text and level, so it does not matter which of them a new
    // recognizer is given. Level 2 is a filled volume mark; with 0 the volume stays unread,
    // whatever letter the text names.
    for (ScriptedVolume &volume_ : script.volumes) {
      volume_.fetch = ScriptedSheet(volume);
      volume_.levels = {{10, volumeLevel}};
    }
    // Needs an open page and stays in force for it, so a test that also scans a generated sheet
    // must do that first. The counter alternates between the two volumes: 0, 1, then 0 again. The
    // script belongs to the fixture and outlives the page, which TearDown() closes.
    page->m_makeRecognizer = [this] {
      return std::make_unique<ScriptedRecognizer>(script.volumes[script.made++ % 2]);
    };
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> texts;
    for (int i = 0; i < page->m_pListResult->GetCount(); ++i)
      texts.push_back(page->m_pListResult->GetItemAt(i)->GetText());
    return texts;
  }
  // Null means that the entry has no key, whether its slot is empty or the list of nodes is
  // shorter than the index.
  const ContentAnswer::_RESULT_NODE *Node(std::size_t entry) const {
    return entry < page->m_entryNodes.size() ? page->m_entryNodes[entry].get() : nullptr;
  }
  // Scan and save are checked together: a page that can be used has both enabled.
  bool ButtonsEnabled() {
    return Find(page, "ButtonScan")->IsEnabled() && Find(page, "ButtonUpload")->IsEnabled();
  }

  // Types a new answer for the question into the editor's grid: the answer typed.
  std::string Correct(const std::string &question) {
    // Finds the row by its question text and not by position, because the rows need not stand in
    // numeric order.
    auto *grid = dynamic_cast<CListUI *>(page->m_pEditor->FindSubControl("ResultChoice"));
    for (int i = 0; grid && i < grid->GetCount(); ++i) {
      auto *row = dynamic_cast<CContainerUI *>(grid->GetItemAt(i));
      if (!row || row->FindSubControl("ResultIndex")->GetText() != question)
        continue;
      auto *edit = dynamic_cast<CEditUI *>(row->FindSubControl("ResultValue"));
      // The new answer must differ from the old one, or a lost correction would go unnoticed. "C"
      // becomes "A" and anything else, such as "AD", becomes "C". The key is typed in lower case
      // and the edit has to show the capital.
      const std::string typed = edit->GetText() == "C" ? "A" : "C";
      edit->SetText("");
      kit->Type(edit, typed == "C" ? "c" : "a");
      EXPECT_EQ(std::string(edit->GetText()), typed);
      return typed;
    }
    // Only records the failure, so the calling test runs on with an empty answer.
    ADD_FAILURE() << "no row for question " << question;
    return {};
  }

  // The saved volumes: volume type and answers by question.
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> Saved() const {
    // Lists the posts in the order in which the server received them, which is how the tests see
    // that A goes before B. It reads the whole record on each call, so a second save adds to the
    // earlier ones.
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> saved;
    for (const devserver::RecordedRequest &request : m_server.RequestsTo(kStandardAnswers)) {
      const Json::Value body = request.JsonBody();
      std::map<std::string, std::string> answers;
      for (const Json::Value &item : body["answerList"])
        answers[item["questionNo"].asString()] = item["answer"].asString();
      // Checked here so that each test which looks at saved volumes also proves that they went to
      // the course on the page.
      EXPECT_EQ(body["examCourseId"].asString(), page->m_strCourseId);
      saved.emplace_back(body["volumeType"].asString(), std::move(answers));
    }
    return saved;
  }

  // Gives the same question-to-answer form as Saved(), so both can be compared directly. It is a
  // copy: corrections made afterwards do not reach it.
  static std::map<std::string, std::string> Answers(const ContentAnswer::_RESULT_NODE &node) {
    std::map<std::string, std::string> answers;
    for (const auto &[question, item] : node.answer.objectiveAnswers)
      answers[question] = item.value;
    return answers;
  }

  AnswerPage *page = nullptr;
  fs::path feeder;
  // Kept in the fixture because the recognizers are made from its volumes long after ScriptSheet()
  // has returned.
  Script script;
  devserver::DevServer m_server;
  // Declared after the server and before the guard that installs it, so it is destroyed between
  // the two: the guard first, the server last.
  NetwkServer m_client;

private:
  std::optional<ScopedNetwkServer> m_installed;
  int m_source = 0;
};

// ---------------------------------------------------------------------------------------
// Template step

TEST_F(AnswerPageTest, EntriesFollowTheTemplatesVolumesAndItsPagesArePlacedByIndex) {
  Open("e-key", "c-one");
  ASSERT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A卷"}));
  EXPECT_EQ(page->m_pListResult->GetCurSel(), 0);
  // 0x2 for the absent area plus 0x4 for the offender area; the volume bit 0x8 is missing because
  // OneVolume() removed the box.
  EXPECT_EQ(page->m_uPageFlags, 0x6u);
  EXPECT_EQ(page->m_nTemplatePages, 2);
  EXPECT_TRUE(ButtonsEnabled());
  // With one volume there is nothing to choose. The absent mark and the exam number are hidden
  // although the template has an absent area, since a key belongs to no student.
  EXPECT_FALSE(page->m_pEditor->FindSubControl("ResultVolume")->IsVisible());
  EXPECT_FALSE(page->m_pEditor->FindSubControl("ResultAbsent")->IsVisible());
  EXPECT_FALSE(page->m_pEditor->FindSubControl("ResultNumEle")->IsVisible());
  host->ClosePage();

  Open("e-key", "c-ab");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A卷", "B卷"}));
  // The 0x6 from above plus 0x8 for the volume box.
  EXPECT_EQ(page->m_uPageFlags, 0xEu);
  EXPECT_EQ(page->m_nTemplatePages, 4);
  // Each volume takes two places, front before back: A has 0 and 1, B has 2 and 3, so the fronts
  // are at 0 and 2.
  for (int index : {0, 2})
    EXPECT_EQ(BytesOf(page->m_hTemplatePages[index].get()), Generated().front) << index;
  EXPECT_TRUE(page->m_pEditor->FindSubControl("ResultVolume")->IsVisible());
  EXPECT_FALSE(page->m_pEditor->FindSubControl("ResultViolate")->IsVisible());
}

// The path of these addresses starts with "/templates/", so it does not name the bucket; the image
// is only found if the host is used.
TEST_F(AnswerPageTest, APageImageWhosePathCannotBeTakenApartIsFetchedByItsBucketHost) {
  Open("e-key", "c-host");
  ASSERT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_EQ(BytesOf(page->m_hTemplatePages[1].get()), Generated().back);
  EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(AnswerPageTest, ABadTemplateOrAMissingPageImageLeavesThePageUnusable) {
  const struct {
    const char *course;
    const char *box;
  } cases[] = {{"c-text", "错误: 非法的json格式"},
               {"c-object", "错误: 模板信息不完整"},
               {"c-nopage", "错误: 模板信息不完整"},
               {"c-missing", "错误: 模板信息不完整"}};
  // Each case opens a page of its own and closes it again, so no entry or button state carries
  // over. "c-missing" has a valid configuration and still ends with the same text as an incomplete
  // one.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.course);
    Open("e-key", c.course);
    EXPECT_EQ(LastBox(), c.box);
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(Find(page, "ButtonScan")->IsEnabled());
    EXPECT_FALSE(Find(page, "ButtonUpload")->IsEnabled());
    host->ClosePage();
  }
}

// The template loads and the entry is listed without any message; only the two buttons tell the
// operator that this exam is not theirs to key.
TEST_F(AnswerPageTest, AnExamHeldByAnotherAreasOrganisationCannotBeKeyed) {
  Open("e-other", "c-other");
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A卷"}));
  EXPECT_FALSE(Find(page, "ButtonScan")->IsEnabled());
  EXPECT_FALSE(Find(page, "ButtonUpload")->IsEnabled());
  host->ClosePage();

  Open("e-own", "c-own");
  EXPECT_TRUE(ButtonsEnabled());
}

// ---------------------------------------------------------------------------------------
// Scan step

TEST_F(AnswerPageTest, AScannedKeyIsShownOnItsEntryAndAVolumeBSheetDoesNotFitOneVolume) {
  Open("e-key", "c-one");
  // The flag starts at 1 and the first stored key turns it to 0; a save is refused while it is 1.
  EXPECT_EQ(page->m_bNothingToSave, 1);
  Feed(Generated().marked[0]);
  Scan();
  ASSERT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  ASSERT_NE(Node(0), nullptr);
  EXPECT_EQ(Node(0)->answer.examNo, Generated().marked[0].truth.numberText);
  EXPECT_GE(Node(0)->answer.objectiveAnswers.size(), 50u);
  EXPECT_NE(Node(0)->images[0].get(), nullptr);
  EXPECT_EQ(page->m_bNothingToSave, 0);
  EXPECT_TRUE(ButtonsEnabled());
  // The editor shows it.
  auto *grid = dynamic_cast<CListUI *>(page->m_pEditor->FindSubControl("ResultChoice"));
  EXPECT_EQ(grid->GetCount(), static_cast<int>(Node(0)->answer.objectiveAnswers.size()));

  // The template has the single entry A, so a sheet read as B has no place to go. The refusal must
  // leave the earlier key as it was and must not add an entry.
  ScriptSheet("B", 2);
  Scan();
  EXPECT_EQ(LastBox(), "error: 试卷类型不匹配");
  EXPECT_EQ(Node(0)->answer.examNo, Generated().marked[0].truth.numberText);
  EXPECT_EQ(page->m_entryNodes.size(), 1u);
}

TEST_F(AnswerPageTest, EachVolumeLandsOnItsEntryAndTheSameVolumeAgainReplacesItsKey) {
  Open("e-key", "c-ab");
  Feed(Generated().marked[0]);
  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  EXPECT_EQ(Node(0)->answer.volumeType, "A");
  // The volume read from the sheet is also ticked in the editor.
  EXPECT_TRUE(Find<COptionUI>(page, "ResultVolume1")->IsSelected());

  // The same volume again: the newer sheet is the key.
  Feed(Generated().marked[1]);
  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  EXPECT_EQ(Node(0)->answer.examNo, Generated().marked[1].truth.numberText);

  // Volume B while A is selected: stored on B, A stays in the editor.
  ScriptSheet("B", 2);
  Scan();
  ASSERT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  ASSERT_NE(Node(1), nullptr);
  EXPECT_EQ(Node(1)->answer.volumeType, "B");
  EXPECT_EQ(page->m_pListResult->GetCurSel(), 0);
  // The row count tells the two keys apart: the scripted B sheet has two questions, the generated
  // A sheet far more.
  EXPECT_EQ(dynamic_cast<CListUI *>(page->m_pEditor->FindSubControl("ResultChoice"))->GetCount(),
            static_cast<int>(Node(0)->answer.objectiveAnswers.size()));
}

TEST_F(AnswerPageTest, AnExamChangeAsksOnlyWhileTheListHoldsAKey) {
  const auto pickExam = [&](const char *id, int answer) {
    auto *exams = Find<CComboUI>(page, "ComboExam");
    const int index = page->FindItemByUserData(id, exams);
    // In a lambda this assertion leaves only the lambda, so the test itself goes on after a
    // failure.
    ASSERT_GE(index, 0) << id;
    // The answer is queued before the selection, because the question, if it comes, is asked while
    // the selection is being made.
    kit->AnswerMessageBoxes({answer});
    exams->SelectItem(index, false);
    Settle();
  };
  const auto chosenExam = [&] {
    auto *exams = Find<CComboUI>(page, "ComboExam");
    return std::string(exams->GetItemAt(exams->GetCurSel())->GetUserData());
  };
  // Entries without a key: the change goes without a question.
  Open("e-key", "c-one");
  ASSERT_EQ(Entries(), std::vector<std::string>{"A卷"});
  // No is queued although no question is expected. If one did appear, "e-key" would stay chosen
  // and the checks below would fail.
  pickExam("e-own", IDNO);
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_EQ(chosenExam(), "e-own");

  // A scanned key: the question, and No keeps the exam and the key.
  auto *courses = Find<CComboUI>(page, "ComboCourse");
  // The user data of a course joins its id and its template id with a bar.
  courses->SelectItem(page->FindItemByUserData("c-own|tpl-one", courses), false);
  Settle();
  Feed(Generated().marked[0]);
  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  pickExam("e-key", IDNO);
  EXPECT_EQ(LastBox(), "询问: 是否清除当前内容？");
  // One box in the whole test: the question just asked, and none from the first change.
  EXPECT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(chosenExam(), "e-own");
  EXPECT_NE(Node(0), nullptr);
}

TEST_F(AnswerPageTest, TestModeReadsTwoFilesAndAFailedReadOrRecognitionStoresNothing) {
  const sheetgen::GeneratedSheet &sheet = Generated().marked[0];
  const fs::path front = folder / "front.png", back = folder / "back.png",
                 white = folder / "white.png";
  cv::imwrite(front.string(), sheet.scans[0]);
  cv::imwrite(back.string(), sheet.scans[1]);
  // A readable picture without any marks, so that loading succeeds and only the recognition fails.
  cv::imwrite(white.string(), cv::Mat(800, 600, CV_8UC3, cv::Scalar(255, 255, 255)));
  // One answer for each file dialog, in order. The first scan takes front and back, the second
  // takes the cancel and asks for no second file, the third takes the white picture twice. The
  // list being empty at the end confirms this count.
  std::deque<std::optional<std::string>> chosen = {front.string(), back.string(), std::nullopt,
                                                   white.string(), white.string()};
  Providers files = CurrentProviders();
  files.openFile = [&chosen](const OpenFileRequest &) {
    std::optional<std::string> next = chosen.front();
    chosen.pop_front();
    return next;
  };
  ScopedProviders scoped(files);
  Open("e-key", "c-one");
  kit->Click(Find(page, "CheckTest"));
  ASSERT_TRUE(Find<COptionUI>(page, "CheckTest")->IsSelected());

  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  EXPECT_EQ(Node(0)->answer.examNo, sheet.truth.numberText);
  // Nothing in the feeder: the scanner is not asked.
  const _RECOG_ANSWER first = Node(0)->answer;

  Scan(); // the first dialog is cancelled
  EXPECT_EQ(LastBox(), "error: 扫描答题卡失败");
  Scan(); // a sheet that is not of the template
  EXPECT_EQ(LastBox(), "error: 识别答题卡失败");
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(Node(0)->answer.examNo, first.examNo);
  EXPECT_TRUE(ButtonsEnabled());
}

// ---------------------------------------------------------------------------------------
// Save step

TEST_F(AnswerPageTest, BothVolumesAreSavedAFirstWithTheCorrectionMadeInTheEditor) {
  Open("e-key", "c-ab");
  Feed(Generated().marked[0]);
  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  // Corrected while A is in the editor and before B is scanned, so the second scan must not lose
  // it.
  const std::string typed = Correct("3");
  ScriptSheet("B", 2);
  Scan();
  ASSERT_NE(Node(1), nullptr) << LastBox();
  std::map<std::string, std::string> expectedA = Answers(*Node(0));
  // Set by hand, so the expectation does not depend on whether the editor has already written the
  // correction back to the node.
  expectedA["3"] = typed;

  Save();
  EXPECT_EQ(LastBox(), "提示: 提交成功");
  const auto saved = Saved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].first, "A");
  EXPECT_EQ(saved[0].second, expectedA);
  EXPECT_EQ(saved[1].first, "B");
  // The scripted values: the second option alone is "B", the first and fourth together are "AD".
  EXPECT_EQ(saved[1].second.at("1"), "B");
  EXPECT_EQ(saved[1].second.at("2"), "AD");
  // Saved: nothing is left to save until the next scan.
  EXPECT_EQ(page->m_bNothingToSave, 1);
  // The second save is refused before anything is posted, so the count of saved volumes stays at
  // two.
  Save();
  EXPECT_EQ(LastBox(), "错误: 请先扫描答题卡");
  EXPECT_EQ(Saved().size(), 2u);
}

TEST_F(AnswerPageTest, ACorrectionStaysWithItsVolumeWhenTheOtherVolumeIsSelected) {
  Open("e-key", "c-ab");
  Feed(Generated().marked[0]);
  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  ScriptSheet("B", 2);
  Scan();
  ASSERT_NE(Node(1), nullptr) << LastBox();
  // Both copies are taken before any correction; each correction below is then entered into its
  // own volume's copy only.
  std::map<std::string, std::string> expectedA = Answers(*Node(0)), expectedB = Answers(*Node(1));

  expectedA["3"] = Correct("3");
  page->m_pListResult->SelectItem(1);
  // B's first answer was read as "B", so "C" is typed. An edit that slipped into the other volume
  // would show up in both comparisons at the end.
  expectedB["1"] = Correct("1");
  page->m_pListResult->SelectItem(0);
  // A's correction is what the editor shows again.
  auto *grid = dynamic_cast<CListUI *>(page->m_pEditor->FindSubControl("ResultChoice"));
  for (int i = 0; i < grid->GetCount(); ++i) {
    if (auto *row = dynamic_cast<CContainerUI *>(grid->GetItemAt(i));
        row->FindSubControl("ResultIndex")->GetText() == "3") {
      EXPECT_EQ(std::string(row->FindSubControl("ResultValue")->GetText()), expectedA["3"]);
    }
  }
  // Saves with B in the editor, so A's correction has to come from its stored node.
  page->m_pListResult->SelectItem(1);

  Save();
  EXPECT_EQ(LastBox(), "提示: 提交成功");
  const auto saved = Saved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].second, expectedA);
  EXPECT_EQ(saved[1].second, expectedB);
}

TEST_F(AnswerPageTest, ARefusedVolumeStopsTheSaveWithThePlatformsMessage) {
  Open("e-key", "c-ab");
  Save();
  EXPECT_EQ(LastBox(), "错误: 请先扫描答题卡");

  ScriptSheet("A", 2);
  Scan();
  ScriptSheet("B", 2);
  Scan();
  ASSERT_NE(Node(1), nullptr) << LastBox();
  // A is posted first and meets this refusal. One recorded request shows that B was not tried
  // after it, and the flag stays 0 so that the operator can save again.
  m_server.AddFault(devserver::Fault::Envelope(kStandardAnswers, 500, "答案已锁定"));
  Save();
  EXPECT_EQ(LastBox(), "提示: 答案已锁定");
  EXPECT_EQ(kit->MessageBoxes().back().type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(m_server.RequestsTo(kStandardAnswers).size(), 1u);
  EXPECT_EQ(page->m_bNothingToSave, 0);
}

TEST_F(AnswerPageTest, AKeyScannedOnlyAsVolumeBIsSaved) {
  Open("e-key", "c-ab");
  ScriptSheet("B", 2);
  Scan();
  ASSERT_NE(Node(1), nullptr) << LastBox();
  // The selection stays on A, which has no key. The save must pass over the empty entry and send B
  // alone.
  EXPECT_EQ(page->m_pListResult->GetCurSel(), 0);
  Save();
  EXPECT_EQ(LastBox(), "提示: 提交成功");
  const auto saved = Saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].first, "B");
}

TEST_F(AnswerPageTest, AKeyWithoutExamNumberIsSavedWithItsCorrection) {
  Open("e-key", "c-one");
  Feed(Generated().withoutNumber);
  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  // An empty exam number does not stop a key from being saved, as the number plays no part in the
  // posted answers.
  EXPECT_EQ(Node(0)->answer.examNo, "");
  const std::string typed = Correct("12");
  Save();
  EXPECT_EQ(LastBox(), "提示: 提交成功");
  const auto saved = Saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].first, "A");
  EXPECT_EQ(saved[0].second.at("12"), typed);
}

TEST_F(AnswerPageTest, AnUnreadVolumeMarkMustBeSettledBeforeTheKeyIsSaved) {
  Open("e-key", "c-ab");
  // The text names B, but level 0 leaves the mark unread. The key then has no volume type and
  // waits on the first entry.
  ScriptSheet("B", 0);
  Scan();
  ASSERT_NE(Node(0), nullptr) << LastBox();
  EXPECT_EQ(Node(0)->answer.volumeType, "");
  Save();
  EXPECT_EQ(LastBox(), "错误: 试卷AB未知");
  EXPECT_TRUE(m_server.RequestsTo(kStandardAnswers).empty());

  // Once the operator ticks the volume (B here), the key goes, as that volume's.
  const std::map<std::string, std::string> answers = Answers(*Node(0));
  kit->Click(Find(page, "ResultVolume2"));
  Save();
  EXPECT_EQ(LastBox(), "提示: 提交成功");
  ASSERT_EQ(Saved().size(), 1u);
  EXPECT_EQ(Saved()[0].first, "B");
  EXPECT_EQ(Saved()[0].second, answers);
}

TEST(StandardAnswers, EntriesWithAKeyGiveTheirVolumeLetterAndAnswersInQuestionOrder) {
  std::vector<std::unique_ptr<ContentAnswer::_RESULT_NODE>> entries(2);
  // Entry 0 stays null and must give no key. No volume type is set on this node, so the expected
  // "B" is that of the second place.
  entries[1] = std::make_unique<ContentAnswer::_RESULT_NODE>();
  for (const auto &[question, value] : {std::pair{"2", "B"}, {"10", "CD"}, {"1", ""}})
    entries[1]->answer.objectiveAnswers[question].value = value;
  const std::vector<_STANDARD_ANSWER> keys = StandardAnswersOf(entries);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].volumeType, "B");
  // Questions are ordered as text and not as numbers, so "10" comes before "2".
  EXPECT_EQ(keys[0].answers, (std::vector<std::pair<std::string, std::string>>{
                                 {"1", ""}, {"10", "CD"}, {"2", "B"}}));
}

} // namespace
