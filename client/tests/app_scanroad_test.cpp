// The road of scanned sheets to the platform: the program's main window, signed in to
// devserver whose course is a generated corpus, walked as an operator on the paper-scan page
// with a folder scanner feeding the corpus's sheets; then what devserver and the local store
// hold, checked against the sheets' truth.
#include "app_test_support.h"
#include "corpus_held.h"
#include "framemain.h"
#include "scanwalk_steps.h"
#include "walk.h"

#include <content/contentbase.h>
#include <content/tools/demoplatform.h>
#include <network/netwkserver.h>
#include <store/localdatabase.h>

#include <devserver/corpuscourse.h>
#include <devserver/devserver.h>
#include <devserver/router.h>

#include <sheetgen/corpus.h>
#include <sheetgen/layout.h>

#include <twain/folder_source.h>
#include <twain/testing/scripted_source.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/window.h>

#include <httplib.h>

#include <map>
#include <set>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

constexpr char kFeederName[] = "Road sheets";
constexpr char kAccount[] = "13900139000";
constexpr char kPassword[] = "Admin#2024";
constexpr char kSaved[] = "保存试卷成功";
constexpr int kSheets = 7;
constexpr int kBlankSheet = 2; // counted from 1, as the generator does

// Seven clean sheets of the demo's layout, the second with a blank exam-number area, and the
// folder source feeding what the test puts in its folder: made once for the program.
struct Folders {
  Folders() {
    const fs::path base = fs::temp_directory_path() / ("scanroad-" + std::to_string(::getpid()));
    fs::remove_all(base);
    sheetgen::CorpusOptions options;
    options.folder = corpus = base / "corpus";
    options.profile = "clean";
    options.settings = {{"blankNumberSheet", kBlankSheet}, {"markedBoxes", 1}};
    options.count = kSheets;
    options.layout = *sheetgen::BuiltinLayout("a4-200");
    options.threads = 2;
    sheets = sheetgen::GenerateCorpus(options).sheets;
    // The folder source is the only scanner: probing SANE's backends costs seconds a scan.
    twain::testing::UseNoSaneBackend((base / "sane").string());
    feeder = base / "feeder";
    fs::create_directories(feeder);
    twain::AddFolderSource(feeder, kFeederName);
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(corpus.parent_path(), ignored);
  }
  fs::path corpus;
  fs::path feeder;
  std::vector<sheetgen::SheetTruth> sheets;
};

const Folders &Made() {
  static const Folders folders;
  return folders;
}

// Puts the sheets (indices into the corpus) into the feeder, in this order.
void Feed(const std::vector<int> &sheets) {
  const fs::path &feeder = Made().feeder;
  fs::remove_all(feeder);
  fs::create_directories(feeder);
  int n = 0;
  for (int sheet : sheets) {
    ++n;
    const std::string &id = Made().sheets.at(static_cast<std::size_t>(sheet)).id;
    for (int side = 1; side <= 2; ++side) {
      char name[32];
      std::snprintf(name, sizeof name, "%02d-%d.png", n, side);
      fs::copy_file(Made().corpus / "sheets" / (id + "-" + std::to_string(side) + ".png"),
                    feeder / name);
    }
  }
}

// The letters of each question's marked options ("#" for none), by question number.
std::map<std::string, std::string> TruthAnswers(const sheetgen::SheetTruth &truth) {
  std::map<std::string, std::string> answers;
  for (const sheetgen::PageTruth &page : truth.pages)
    for (const sheetgen::QuestionTruth &question : page.questions) {
      std::string letters;
      for (std::size_t i = 0; i < question.options.size(); ++i)
        if (question.options[i].mark == 2)
          letters += static_cast<char>('A' + i);
      answers[std::to_string(question.index)] = letters.empty() ? "#" : letters;
    }
  return answers;
}

// "1:A,2:BC," as a map.
std::map<std::string, std::string> HeldAnswers(const std::string &text) {
  std::map<std::string, std::string> answers;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    end = end == std::string::npos ? text.size() : end;
    const std::string entry = text.substr(start, end - start);
    if (const std::size_t colon = entry.find(':'); colon != std::string::npos)
      answers[entry.substr(0, colon)] = entry.substr(colon + 1);
    start = end + 1;
  }
  return answers;
}

NetwkServer &Client() {
  static NetwkServer *client = new NetwkServer; // outlives pool threads
  return *client;
}

class ScanRoadTest : public testing::Test {
protected:
  void SetUp() override {
    const Json::Value fixture = devserver::WithCorpusCourse(
        devserver::DevServer::LoadFixture(VARNEL_DEMO_FIXTURE), Made().corpus);
    m_server.Start(fixture);
    Client().UseSettings(DemoPlatformSettings(m_server, fixture));
    net::SetTransportOptions(DemoPlatformSettings(m_server, fixture).transport);
    m_installed.emplace(Client());
    m_kit = std::make_unique<uitest::UiTestKit>();
    fs::create_directories(m_home.Folder() / "pictures");
    m_walk = std::make_unique<Walk>(*m_kit, m_home.Folder() / "pictures", "scanroad");
    m_frame = std::make_unique<FrameMain>(std::vector<std::string>{"varnel"}, nullptr);
    ASSERT_TRUE(SignIn(*m_walk, *m_frame, kAccount, kPassword,
                       [](CWindowWnd &window) { window.Close(0); }));
    // Its own size: the offscreen screen is smaller than a real one.
    m_kit->Click(m_kit->Find(*m_frame, "TitleRest"));
    m_steps = std::make_unique<ScanSteps>(*m_walk, *m_frame);
    ASSERT_TRUE(m_steps->OpenPage(PAGE_PATTERN));
    ASSERT_TRUE(m_steps->Choose("ComboExam", devserver::kCorpusExamName));
    ASSERT_TRUE(m_steps->Choose("ComboCourse", devserver::kCorpusCourseName));
    ASSERT_TRUE(m_steps->Choose("ComboDevice", kFeederName));
  }

  void TearDown() override {
    if (m_frame && IsWindow(m_frame->GetHWND())) {
      m_kit->AnswerMessageBoxes({IDYES, IDYES, IDYES});
      ::PostMessage(m_frame->GetHWND(), WM_CLOSE, 0, 0);
      m_kit->PumpUntilIdle();
    }
    m_steps.reset();
    m_frame.reset();
    m_walk.reset();
    m_kit.reset();
    apptest::DrainQuit();
    apptest::ClearUser();
    m_installed.reset();
    Client().StopRefreshThread();
    net::SetTransportOptions({});
    m_server.Stop();
  }

  // Feeds the sheets, scans them and waits for their rows (and, online, the uploads of the
  // papers whose examinee is known).
  void ScanSheets(const std::vector<int> &sheets, bool uploads = true) {
    Feed(sheets);
    double seconds = 0;
    ASSERT_TRUE(m_steps->Scan(seconds));
    ASSERT_TRUE(m_steps->Rows(static_cast<int>(sheets.size()), uploads, seconds));
    ASSERT_EQ(m_steps->RowCount(), static_cast<int>(sheets.size()));
  }
  std::string Save() { return m_steps->Save().value_or("(no result)"); }

  // What devserver holds of the corpus course, as its summary tells.
  Json::Value Held() { return HeldCorpusCourse(m_server); }
  static std::multiset<std::string> ResultNumbers(const Json::Value &held) {
    std::multiset<std::string> numbers;
    for (const Json::Value &result : held["results"])
      numbers.insert(result["examNo"].asString());
    return numbers;
  }

  // Devserver holds a result of each sheet with the truth's answers, and both its page images
  // with their objects, and nothing else.
  void ExpectHeld(const std::vector<int> &sheets) {
    const Json::Value held = Held();
    std::map<std::string, Json::Value> results;
    for (const Json::Value &result : held["results"])
      results[result["examNo"].asString()] = result;
    std::map<std::string, std::set<int>> stored;
    for (const Json::Value &image : held["pageImages"])
      if (image["stored"].asBool())
        stored[image["examNo"].asString()].insert(image["pageNum"].asInt());
    EXPECT_EQ(held["results"].size(), sheets.size());
    EXPECT_EQ(stored.size(), sheets.size());
    for (int sheet : sheets) {
      const sheetgen::SheetTruth &truth = Sheet(sheet);
      SCOPED_TRACE(truth.examNumber);
      ASSERT_EQ(results.count(truth.examNumber), 1u);
      EXPECT_EQ(HeldAnswers(results[truth.examNumber]["answers"].asString()), TruthAnswers(truth));
      EXPECT_EQ(stored[truth.examNumber], (std::set<int>{1, 2}));
    }
  }

  static const sheetgen::SheetTruth &Sheet(int index) {
    return Made().sheets.at(static_cast<std::size_t>(index));
  }

  apptest::TempHome m_home;
  devserver::DevServer m_server;
  std::optional<ScopedNetwkServer> m_installed;
  std::unique_ptr<uitest::UiTestKit> m_kit;
  std::unique_ptr<Walk> m_walk;
  std::unique_ptr<FrameMain> m_frame;
  std::unique_ptr<ScanSteps> m_steps;
};

TEST_F(ScanRoadTest, ABatchWithAPairIsRefusedUntilOneGoesThenDevserverHoldsEveryPaper) {
  // Every sheet, the first one's files twice; the blank-numbered sheet's number typed.
  std::vector<int> sheets;
  for (int i = 0; i < kSheets; ++i)
    sheets.push_back(i);
  sheets.push_back(0);
  ScanSheets(sheets);
  const std::string twin = Sheet(0).examNumber;
  EXPECT_EQ(m_steps->RowsShowing(twin), 2);
  ASSERT_TRUE(m_steps->CorrectBlankNumber(Sheet(kBlankSheet - 1).examNumber));
  ASSERT_TRUE(m_steps->WaitForUploads());

  EXPECT_EQ(Save(), "还有未处理异常");
  EXPECT_TRUE(Held()["results"].empty());
  ASSERT_TRUE(m_steps->DeleteOneRowOf(twin));
  EXPECT_EQ(m_steps->RowsShowing(twin), 1);
  ASSERT_EQ(Save(), kSaved);
  EXPECT_EQ(m_steps->RowCount(), 0);
  sheets.pop_back();
  ExpectHeld(sheets);
}

TEST_F(ScanRoadTest, ASecondBatchRepeatingASavedSheetIsRefused) {
  ScanSheets({0, 2});
  ASSERT_EQ(Save(), kSaved);
  ExpectHeld({0, 2});

  ScanSheets({3, 2});
  EXPECT_EQ(Save(), "1名考生试卷已存在，请确认是否存在考号错误。");
  EXPECT_EQ(m_steps->RowCount(), 2) << "the batch stays";
  EXPECT_EQ(ResultNumbers(Held()),
            (std::multiset<std::string>{Sheet(0).examNumber, Sheet(2).examNumber}));
}

TEST_F(ScanRoadTest, ScannedFirstThePapersStayInTheLocalStoreAndNothingIsPosted) {
  ASSERT_TRUE(m_steps->Choose("ComboScanMode", "先扫后传"));
  const std::vector<int> sheets = {0, 2, 3, 4};
  ScanSheets(sheets, false);
  ASSERT_EQ(Save(), kSaved);

  const std::optional<StoredScan> stored =
      FindStoredScan(devserver::kCorpusExamName, devserver::kCorpusCourseName);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (StoredScan{4, 4, 4}));
  LocalDatabase store(ContentBase::GetLocalDatabasePath());
  std::set<std::string> numbers;
  for (const auto &row : store.Query("SELECT student_no, origin_image_1, origin_image_2 FROM "
                                     "recogs")) {
    numbers.insert(row.at(0));
    EXPECT_TRUE(fs::exists(row.at(1))) << row.at(1);
    EXPECT_TRUE(fs::exists(row.at(2))) << row.at(2);
  }
  std::set<std::string> expected;
  for (int sheet : sheets)
    expected.insert(Sheet(sheet).examNumber);
  EXPECT_EQ(numbers, expected);

  const Json::Value held = Held();
  EXPECT_TRUE(held["results"].empty());
  EXPECT_TRUE(held["pageImages"].empty());
}

} // namespace
