// A client killed between scanning and saving, or while it saves: real scanwalk processes
// sharing one private home, against devserver in this process with a generated course and
// its sheets in a folder scanner. A walk is killed outright at the moment a test names; the
// next start is offered the temp cache, recovers what is left and saves it.
#include "network/tests/network_test_support.h"
#include "tests/child_process.h"
#include "tests/corpus_held.h"

#include <content/tools/demoplatform.h>

#include <devserver/corpuscourse.h>
#include <devserver/devserver.h>

#include <sheetgen/corpus.h>
#include <sheetgen/layout.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <future>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using childtest::Child;
using childtest::Eventually;
using childtest::ReadText;

namespace {

// The scanner's folder holds the first kSheets of the course; the others wait beside it.
constexpr int kSheets = 6;
constexpr char kResultsPath[] = "/mark/api/scanner/create_scan_result_batch";
const std::string kCheckPath =
    std::string("/mark/api/scanner/check_exist/") + devserver::kCorpusCourseId;

class ScanRecoveryCrashTest : public ::testing::Test {
protected:
  // The sheet of the course (from 1) printed without its number; 0 for none.
  virtual int BlankNumberSheet() const { return 0; }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "scancrash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    sheetgen::CorpusOptions corpus;
    corpus.folder = m_folder / "corpus";
    corpus.profile = "clean";
    corpus.settings = {{"markedBoxes", 1}};
    if (BlankNumberSheet() > 0)
      corpus.settings.emplace_back("blankNumberSheet", BlankNumberSheet());
    corpus.count = 2 * kSheets;
    corpus.layout = *sheetgen::BuiltinLayout("a4-200");
    corpus.threads = 2;
    m_sheets = sheetgen::GenerateCorpus(corpus).sheets;
    fs::create_directories(m_folder / "corpus" / "other");
    for (std::size_t i = kSheets; i < m_sheets.size(); ++i)
      for (const sheetgen::ScanTruth &scan : m_sheets[i].scans)
        fs::rename(m_folder / "corpus" / scan.file,
                   m_folder / "corpus" / "other" / fs::path(scan.file).filename());
    m_others.assign(m_sheets.begin() + kSheets, m_sheets.end());
    m_sheets.resize(kSheets);

    const Json::Value fixture = devserver::WithCorpusCourse(
        devserver::DevServer::LoadFixture(DEVSERVER_DEMO_FIXTURE), corpus.folder);
    m_server.Start(fixture);
    const PlatformSettings settings = DemoPlatformSettings(m_server, fixture);

    m_program = m_folder / "bin" / "scanwalk";
    fs::create_directories(m_program.parent_path());
    fs::copy_file(SCANWALK_PROGRAM, m_program);
    std::ofstream ini(m_folder / "bin" / "scanwalk.ini");
    ini << "[Server]\nLogin1=" << settings.production.passport
        << "\nLogin2=" << settings.production.platform << "\nAffair=" << settings.production.mark
        << "\nExam=" << settings.production.exam << "\nApiDomain=" << settings.apiDomain
        << "\nPasswordKey=" << settings.passwordKey
        << "\n[Storage]\nEndpoint=" << settings.storage.endpoint
        << "\nAccessKeyId=" << settings.storage.accessKeyId
        << "\nAccessKeySecret=" << settings.storage.accessKeySecret
        << "\n[Network]\nAllowLoopbackHttp=1\n";
    // The runtime folder must be private; SANE offers no device, so the folder scanner is
    // the only one.
    fs::create_directories(m_folder / "home");
    ::chmod((m_folder / "home").c_str(), 0700);
    fs::create_directories(m_folder / "sane");
    std::ofstream(m_folder / "sane" / "dll.conf");
  }
  void TearDown() override {
    m_server.Stop();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
      const std::string text(*entry);
      if (!text.starts_with("XDG_") && !text.starts_with("QT_QPA_PLATFORM=") &&
          !text.starts_with("SANE_CONFIG_DIR=") && !text.starts_with("TWAIN_FOLDER_SOURCES="))
        env.push_back(text);
    }
    const fs::path home = m_folder / "home";
    for (const char *name : {"CONFIG", "DATA", "STATE"})
      env.push_back(std::string("XDG_") + name + "_HOME=" + (home / name).string());
    env.push_back("XDG_RUNTIME_DIR=" + home.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("SANE_CONFIG_DIR=" + (m_folder / "sane").string());
    env.push_back("TWAIN_FOLDER_SOURCES=" + (m_folder / "corpus" / "sheets").string());
    return env;
  }
  // A walk named `name` with its output in NAME.out and its errors in NAME.err.
  std::unique_ptr<Child> Walk(const std::string &name, std::vector<std::string> extra,
                              int sheets = kSheets) {
    std::vector<std::string> arguments = {(m_folder / "pictures" / name).string(),
                                          "13900139000",
                                          "Admin#2024",
                                          "--exam",
                                          devserver::kCorpusExamName,
                                          "--course",
                                          devserver::kCorpusCourseName,
                                          "--device",
                                          "Folder sheets",
                                          "--sheets",
                                          std::to_string(sheets)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(m_program, arguments, Environment(), m_folder / (name + ".err"),
                                   m_folder / (name + ".out"));
  }
  std::string Output(const std::string &name) const {
    return ReadText(m_folder / (name + ".out")) + ReadText(m_folder / (name + ".err"));
  }
  // Page files in the shared home's temp cache.
  int CachedPages() const {
    int pages = 0;
    std::error_code ignored;
    const fs::path root = m_folder / "home" / "DATA";
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_regular_file() && it->path().extension() == ".png" &&
          it->path().string().find("tempcache") != std::string::npos)
        ++pages;
    return pages;
  }

  // The scanner's folder then holds the other sheets of the course in place of the first.
  void ScanTheOtherSheets() {
    const fs::path corpus = m_folder / "corpus";
    fs::rename(corpus / "sheets", corpus / "first");
    fs::rename(corpus / "other", corpus / "sheets");
  }
  // The scanner's folder then holds every sheet of the course.
  void ScanEverySheet() {
    for (const auto &entry : fs::directory_iterator(m_folder / "corpus" / "other"))
      fs::rename(entry.path(), m_folder / "corpus" / "sheets" / entry.path().filename());
  }
  // A walk whose results post the platform holds until the walk is dead, then takes (`lands`:
  // killed just after its post lands) or refuses (killed between its page post and its result
  // post). Null when it never posted.
  std::unique_ptr<Child> WalkKilledAtItsResultPost(const std::string &name,
                                                   std::vector<std::string> extra, bool lands) {
    if (!lands)
      m_server.AddFault(devserver::Fault::Status(kResultsPath, 500));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto posting = std::make_shared<std::atomic<bool>>(false);
    m_server.SetRequestListener([posting, released](const devserver::RecordedRequest &request) {
      if (request.path == kResultsPath) {
        *posting = true;
        released.wait_for(std::chrono::minutes(5));
      }
    });
    auto walk = Walk(name, std::move(extra));
    const bool posted =
        walk->Started() && Eventually([&] { return posting->load(); }, std::chrono::seconds(300));
    if (posted)
      ::kill(walk->Pid(), SIGKILL);
    release.set_value();
    const bool ended = walk->Wait(std::chrono::seconds(30)).has_value();
    m_server.SetRequestListener({});
    return posted && ended ? std::move(walk) : nullptr;
  }
  // The exam numbers of the results posted since the requests were last cleared.
  std::multiset<std::string> PostedResultNumbers() const {
    std::multiset<std::string> numbers;
    for (const devserver::RecordedRequest &request : m_server.RequestsTo(kResultsPath))
      for (const Json::Value &row : request.JsonBody())
        numbers.insert(row["examNo"].asString());
    return numbers;
  }
  // What the platform holds for a number: its result's answers and its page addresses.
  struct HeldPaper {
    std::string answers;
    std::set<std::string> pages;
    bool operator==(const HeldPaper &) const = default;
  };
  std::map<std::string, HeldPaper> HeldPapers() {
    const Json::Value held = HeldCorpusCourse(m_server);
    std::map<std::string, HeldPaper> papers;
    for (const Json::Value &result : held["results"])
      papers[result["examNo"].asString()].answers = result["answers"].asString();
    for (const Json::Value &image : held["pageImages"])
      papers[image["examNo"].asString()].pages.insert(image["url"].asString());
    return papers;
  }
  static std::multiset<std::string> EachOnce(const std::set<std::string> &numbers) {
    return {numbers.begin(), numbers.end()};
  }
  // The numbers of a recovery notice in the walk's output.
  static std::string NoticeOf(const std::string &walked) {
    const std::size_t at = walked.find("recovery notice: ");
    return at == std::string::npos ? std::string() : walked.substr(at, walked.find('\n', at) - at);
  }

  // Waits for the walk's exit and expects success.
  void ExpectDone(Child &walk, const std::string &name) {
    ASSERT_TRUE(walk.Started());
    const std::optional<int> status = walk.Wait(std::chrono::seconds(300));
    ASSERT_TRUE(status) << Output(name);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Output(name);
  }
  std::set<std::string> HeldNumbers() {
    const Json::Value held = HeldCorpusCourse(m_server);
    std::set<std::string> numbers;
    for (const Json::Value &result : held["results"])
      numbers.insert(result["examNo"].asString());
    return numbers;
  }
  static std::set<std::string> NumbersOf(const std::vector<sheetgen::SheetTruth> &sheets) {
    std::set<std::string> numbers;
    for (const sheetgen::SheetTruth &sheet : sheets)
      numbers.insert(sheet.examNumber);
    return numbers;
  }
  // Papers in the shared home's local store, none without one; nothing when it cannot be read.
  // `asIs` reads the file without locks, as a stopped writer left it between two commits.
  std::optional<int> StoredPapers(bool asIs = false) const {
    const fs::path store = m_folder / "home" / "DATA" / "qpln.db";
    if (!fs::exists(store))
      return 0;
    const std::string name = asIs ? "file:" + store.string() + "?immutable=1" : store.string();
    sqlite3 *db = nullptr;
    std::optional<int> papers;
    if (sqlite3_open_v2(name.c_str(), &db,
                        (asIs ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI,
                        nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt *count = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM recogs", -1, &count, nullptr) == SQLITE_OK &&
          sqlite3_step(count) == SQLITE_ROW)
        papers = sqlite3_column_int(count, 0);
      sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return papers;
  }

  fs::path m_folder;
  fs::path m_program;
  std::vector<sheetgen::SheetTruth> m_sheets;
  std::vector<sheetgen::SheetTruth> m_others;
  devserver::DevServer m_server;
};

// Starts a walk that scans without saving and kills it outright once its scan has ended.
void KillAfterTheScan(Child &walk, const std::function<std::string()> &output) {
  ASSERT_TRUE(walk.Started());
  ASSERT_TRUE(Eventually([&] { return output().find("scan seconds") != std::string::npos; },
                         std::chrono::seconds(180)))
      << output();
  ::kill(walk.Pid(), SIGKILL);
  const std::optional<int> status = walk.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

} // namespace

TEST_F(ScanRecoveryCrashTest, AKilledScanIsRecoveredAtTheNextStartAndSavedWithEverySheet) {
  auto first = Walk("first", {});
  KillAfterTheScan(*first, [&] { return Output("first"); });
  EXPECT_EQ(Output("first").find("recovery offered"), std::string::npos) << "a fresh home";
  EXPECT_EQ(CachedPages(), 2 * kSheets) << "every scanned page is in the temp cache";
  EXPECT_TRUE(HeldCorpusCourse(m_server)["results"].empty());

  auto second = Walk("second", {"--recover", "--save"});
  ASSERT_TRUE(second->Started());
  const std::optional<int> status = second->Wait(std::chrono::seconds(300));
  ASSERT_TRUE(status) << Output("second");
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Output("second");
  const std::string walked = Output("second");
  const std::size_t offered = walked.find("recovery offered: ");
  ASSERT_NE(offered, std::string::npos) << walked;
  const std::string offer = walked.substr(offered, walked.find('\n', offered) - offered);
  EXPECT_NE(offer.find(devserver::kCorpusExamName), std::string::npos) << offer;
  EXPECT_NE(offer.find(devserver::kCorpusCourseName), std::string::npos) << offer;
  EXPECT_NE(walked.find("recovered: 恢复数量：6"), std::string::npos) << walked;

  const Json::Value held = HeldCorpusCourse(m_server);
  std::set<std::string> numbers;
  for (const Json::Value &result : held["results"])
    numbers.insert(result["examNo"].asString());
  std::set<std::string> scanned;
  for (const sheetgen::SheetTruth &sheet : m_sheets)
    scanned.insert(sheet.examNumber);
  EXPECT_EQ(held["results"].size(), static_cast<unsigned>(kSheets));
  EXPECT_EQ(numbers, scanned);
  int stored = 0;
  for (const Json::Value &image : held["pageImages"])
    stored += image["stored"].asBool() ? 1 : 0;
  EXPECT_EQ(stored, 2 * kSheets);
  EXPECT_EQ(CachedPages(), 0) << "the saved batch leaves no cache behind";

  auto third = Walk("third", {});
  KillAfterTheScan(*third, [&] { return Output("third"); });
  EXPECT_EQ(Output("third").find("recovery offered"), std::string::npos) << Output("third");
}

TEST_F(ScanRecoveryCrashTest, AKilledScanFirstBatchIsRecoveredIntoTheLocalStore) {
  auto first = Walk("first", {"--scan-first"});
  KillAfterTheScan(*first, [&] { return Output("first"); });
  EXPECT_EQ(CachedPages(), 2 * kSheets);

  // The walk does not choose the mode: the recovery brings it back with the sheets.
  auto second = Walk("second", {"--recover", "--save", "--scan-first"});
  ASSERT_TRUE(second->Started());
  const std::optional<int> status = second->Wait(std::chrono::seconds(300));
  ASSERT_TRUE(status) << Output("second");
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Output("second");
  EXPECT_NE(Output("second").find("papers in the local store " + std::to_string(kSheets)),
            std::string::npos)
      << Output("second");
  const Json::Value held = HeldCorpusCourse(m_server);
  EXPECT_TRUE(held["results"].empty()) << "nothing went to the platform";
  for (const Json::Value &image : held["pageImages"])
    EXPECT_FALSE(image["stored"].asBool());
  EXPECT_EQ(CachedPages(), 0);
}

TEST_F(ScanRecoveryCrashTest, ScanFirstSheetsLeftUnderAnOnlineBatchGoIntoTheLocalStore) {
  auto first = Walk("first", {"--scan-first"});
  KillAfterTheScan(*first, [&] { return Output("first"); });
  EXPECT_EQ(CachedPages(), 2 * kSheets);

  // Other sheets of the course scanned and saved online, the offer declined.
  ScanTheOtherSheets();
  auto second = Walk("second", {"--save"});
  ExpectDone(*second, "second");
  EXPECT_NE(Output("second").find("recovery offered"), std::string::npos) << Output("second");
  EXPECT_EQ(HeldNumbers(), NumbersOf(m_others));
  EXPECT_EQ(CachedPages(), 2 * kSheets) << "the sheets scanned first stay";

  auto third = Walk("third", {"--recover", "--save", "--scan-first"});
  ExpectDone(*third, "third");
  EXPECT_NE(Output("third").find("recovered: 恢复数量：6"), std::string::npos) << Output("third");
  EXPECT_NE(Output("third").find("papers in the local store " + std::to_string(kSheets)),
            std::string::npos)
      << Output("third");
  EXPECT_EQ(HeldNumbers(), NumbersOf(m_others)) << "nothing more went to the platform";
  EXPECT_EQ(CachedPages(), 0);
}

TEST_F(ScanRecoveryCrashTest, AKillWhileARescanIsPostedKeepsItsSheetsForTheNextSave) {
  auto first = Walk("first", {"--save"});
  ExpectDone(*first, "first");
  ASSERT_EQ(HeldNumbers(), NumbersOf(m_sheets));

  // The same papers again, saved without the number check; the platform holds the post until
  // the walk is dead.
  ASSERT_TRUE(WalkKilledAtItsResultPost("second", {"--save", "--no-check"}, true))
      << Output("second");
  EXPECT_EQ(CachedPages(), 2 * kSheets);

  auto third = Walk("third", {"--recover", "--save", "--no-check"});
  ExpectDone(*third, "third");
  EXPECT_NE(Output("third").find("recovered: 恢复数量：6"), std::string::npos) << Output("third");
  EXPECT_EQ(HeldNumbers(), NumbersOf(m_sheets));
  EXPECT_EQ(CachedPages(), 0);
}

TEST_F(ScanRecoveryCrashTest, AFailedCheckAndAKillAfterThePostLandedOfferEverySheetAgain) {
  // The check before the save fails, so no number is known not to be held; the platform holds
  // the post until the walk is dead and then takes it.
  m_server.AddFault(devserver::Fault::Status(kCheckPath, 500));
  ASSERT_TRUE(WalkKilledAtItsResultPost("first", {"--save", "--no-check"}, true))
      << Output("first");
  ASSERT_EQ(m_server.RequestsTo(kCheckPath).size(), 1u)
      << "the save's own check is the one that failed";
  ASSERT_TRUE(
      Eventually([&] { return HeldNumbers() == NumbersOf(m_sheets); }, std::chrono::seconds(60)))
      << "the post landed";
  EXPECT_EQ(CachedPages(), 2 * kSheets);

  // Holding each number with the pages the save posted does not show whose result it holds:
  // every sheet comes back, the offer naming the numbers, and is saved again.
  m_server.ClearRequests();
  auto second = Walk("second", {"--recover", "--save", "--no-check"});
  ExpectDone(*second, "second");
  const std::string walked = Output("second");
  EXPECT_NE(walked.find("recovered: 恢复数量：6"), std::string::npos) << walked;
  for (const std::string &number : NumbersOf(m_sheets))
    EXPECT_NE(NoticeOf(walked).find(number), std::string::npos) << walked;
  EXPECT_EQ(PostedResultNumbers(), EachOnce(NumbersOf(m_sheets)));
  EXPECT_EQ(CachedPages(), 0);
  EXPECT_EQ(HeldNumbers(), NumbersOf(m_sheets));
  const Json::Value held = HeldCorpusCourse(m_server);
  int stored = 0;
  for (const Json::Value &image : held["pageImages"])
    stored += image["stored"].asBool() ? 1 : 0;
  EXPECT_EQ(stored, 2 * kSheets) << "every page the saves posted is on the platform";
}

TEST_F(ScanRecoveryCrashTest, ARescanKilledBetweenItsPostsAfterAFailedCheckIsSavedAtTheNextStart) {
  auto first = Walk("first", {"--save"});
  ExpectDone(*first, "first");
  ASSERT_EQ(HeldNumbers(), NumbersOf(m_sheets));

  // The same papers again without the number check; the check before the save fails and the
  // walk dies between its page post and its result post.
  m_server.AddFault(devserver::Fault::Status(kCheckPath, 500));
  m_server.ClearRequests();
  ASSERT_TRUE(WalkKilledAtItsResultPost("second", {"--save", "--no-check"}, false))
      << Output("second");
  ASSERT_EQ(m_server.RequestsTo(kCheckPath).size(), 1u);
  EXPECT_EQ(CachedPages(), 2 * kSheets);

  m_server.ClearRequests();
  auto third = Walk("third", {"--recover", "--save", "--no-check"});
  ExpectDone(*third, "third");
  const std::string walked = Output("third");
  EXPECT_NE(walked.find("recovered: 恢复数量：6"), std::string::npos) << walked;
  for (const std::string &number : NumbersOf(m_sheets))
    EXPECT_NE(NoticeOf(walked).find(number), std::string::npos) << walked;
  EXPECT_EQ(PostedResultNumbers(), EachOnce(NumbersOf(m_sheets)))
      << "the rescan's results reach the platform";
  EXPECT_EQ(HeldNumbers(), NumbersOf(m_sheets));
  EXPECT_EQ(CachedPages(), 0);
}

// The last sheet of the course is printed without its number.
class ScanRecoveryTypedNumberTest : public ScanRecoveryCrashTest {
protected:
  int BlankNumberSheet() const override { return 2 * kSheets; }
};

TEST_F(ScanRecoveryTypedNumberTest, ANumberTypedWrongKeepsItsSheetsResultWithItsPages) {
  auto first = Walk("first", {"--save"});
  ExpectDone(*first, "first");
  const std::map<std::string, HeldPaper> saved = HeldPapers();
  const std::string typed = m_sheets[0].examNumber;
  ASSERT_EQ(saved.count(typed), 1u);

  // The other papers, the one without a number typed as the first paper's; the check before
  // the save fails and the walk dies between its page post and its result post.
  ScanTheOtherSheets();
  m_server.AddFault(devserver::Fault::Status(kCheckPath, 500));
  ASSERT_TRUE(
      WalkKilledAtItsResultPost("second", {"--save", "--no-check", "--blank-number", typed}, false))
      << Output("second");
  ASSERT_NE(HeldPapers()[typed].pages, saved.at(typed).pages) << "the typed sheet's pages went";
  EXPECT_EQ(CachedPages(), 2 * kSheets);

  auto third = Walk("third", {"--recover", "--save", "--no-check"});
  ExpectDone(*third, "third");
  const std::string walked = Output("third");
  EXPECT_NE(walked.find("recovered: 恢复数量：6"), std::string::npos) << walked;
  EXPECT_NE(NoticeOf(walked).find(typed), std::string::npos) << walked;
  for (const sheetgen::SheetTruth &sheet : m_others) {
    if (sheet.examNumber != m_others.back().examNumber)
      EXPECT_EQ(NoticeOf(walked).find(sheet.examNumber), std::string::npos)
          << "a number held before by nobody is no word: " << walked;
  }
  EXPECT_EQ(CachedPages(), 0);

  // The typed number holds the typed sheet's result with its pages; the first paper's result
  // is not left under the other sheet's pages. The numbers held by nobody before are saved.
  const std::map<std::string, HeldPaper> held = HeldPapers();
  EXPECT_NE(held.at(typed).answers, saved.at(typed).answers);
  EXPECT_NE(held.at(typed).pages, saved.at(typed).pages);
  std::set<std::string> numbers = NumbersOf(m_sheets);
  for (const sheetgen::SheetTruth &sheet : m_others)
    if (sheet.examNumber != m_others.back().examNumber)
      numbers.insert(sheet.examNumber);
  EXPECT_EQ(HeldNumbers(), numbers);
  for (const auto &[number, paper] : held)
    EXPECT_EQ(paper.pages.size(), 2u) << number;
}

TEST_F(ScanRecoveryCrashTest, AScanFirstSaveKilledMidWayRecoversOnlyWhatTheStoreLacks) {
  ScanEverySheet();
  const int sheets = 2 * kSheets;
  // The store's rollback journal goes at each commit: the walk is stopped there and killed
  // once the save has put a paper into the store.
  const fs::path data = m_folder / "home" / "DATA";
  fs::create_directories(data);
  const int events = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(events, 0);
  ASSERT_GE(::inotify_add_watch(events, data.c_str(), IN_DELETE), 0);
  auto first = Walk("first", {"--scan-first", "--save"}, sheets);
  ASSERT_TRUE(first->Started());
  bool killed = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!killed && std::chrono::steady_clock::now() < end) {
    pollfd ready{events, POLLIN, 0};
    if (::poll(&ready, 1, 1000) <= 0)
      continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t length = ::read(events, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length && !killed;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0 || std::string(event->name) != "qpln.db-journal")
        continue;
      ::kill(first->Pid(), SIGSTOP);
      if (StoredPapers(true).value_or(0) > 0) {
        ::kill(first->Pid(), SIGKILL);
        killed = true;
      } else {
        ::kill(first->Pid(), SIGCONT);
      }
    }
  }
  ::close(events);
  ASSERT_TRUE(killed) << Output("first");
  ASSERT_TRUE(first->Wait(std::chrono::seconds(30)));
  const int stored = StoredPapers().value_or(-1);
  ASSERT_GT(stored, 0);
  ASSERT_LT(stored, sheets) << "the save ended before the kill";

  auto second = Walk("second", {"--recover", "--save", "--scan-first"}, sheets - stored);
  ExpectDone(*second, "second");
  EXPECT_NE(Output("second").find("recovered: 恢复数量：" + std::to_string(sheets - stored)),
            std::string::npos)
      << Output("second");
  EXPECT_EQ(StoredPapers(), sheets);
  EXPECT_EQ(CachedPages(), 0);
  EXPECT_TRUE(HeldCorpusCourse(m_server)["results"].empty());
}
