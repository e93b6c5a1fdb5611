// A client killed between scanning and saving: real scanwalk processes sharing one private
// home, against devserver in this process with a generated course and the sheets in a folder
// scanner. The first scans and is killed outright once its scan has ended; the second is
// offered the temp cache, recovers every sheet and saves them; the third is offered nothing.
#include "network/tests/network_test_support.h"
#include "tests/child_process.h"
#include "tests/corpus_held.h"

#include <content/tools/demoplatform.h>

#include <devserver/corpuscourse.h>
#include <devserver/devserver.h>

#include <sheetgen/corpus.h>
#include <sheetgen/layout.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;
using childtest::Child;
using childtest::Eventually;
using childtest::ReadText;

namespace {

constexpr int kSheets = 6;

class ScanRecoveryCrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "scancrash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    sheetgen::CorpusOptions corpus;
    corpus.folder = m_folder / "corpus";
    corpus.profile = "clean";
    corpus.settings = {{"markedBoxes", 1}};
    corpus.count = kSheets;
    corpus.layout = *sheetgen::BuiltinLayout("a4-200");
    corpus.threads = 2;
    m_sheets = sheetgen::GenerateCorpus(corpus).sheets;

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
  std::unique_ptr<Child> Walk(const std::string &name, std::vector<std::string> extra) {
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
                                          std::to_string(kSheets)};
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

  fs::path m_folder;
  fs::path m_program;
  std::vector<sheetgen::SheetTruth> m_sheets;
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
