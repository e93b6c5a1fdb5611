/*
 * Generates small corpora in temporary folders and checks what lands on disk, first through
 * GenerateCorpus and then through the command line program. The library tests compare whole
 * folders between runs, match the manifest and truth files with the returned corpus, and try bad
 * options. The last test runs the built binary through the shell and judges it by its exit code
 * alone. Options gives the tests a common base of three sheets, and each test has a temporary
 * folder of its own.
 */
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sheetgen/corpus.h"
#include "test_support.h"

namespace sheetgen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Binary mode keeps the bytes of images as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file of a folder by its relative path.
std::map<std::string, std::string> Contents(const fs::path &folder) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  return files;
}

// Layout, profile and count are fixed, so two corpora made with it can differ only by seed,
// threads and folder.
CorpusOptions Options(const fs::path &folder, std::uint64_t seed, int threads) {
  CorpusOptions options;
  options.folder = folder;
  options.profile = "typical";
  options.seed = seed;
  options.count = 3;
  options.layout = *BuiltinLayout("a4-150");
  options.threads = threads;
  return options;
}

TEST(Corpus, SameSeedGivesTheSameFilesWhateverTheThreads) {
  test::TempFolder temp;
  GenerateCorpus(Options(temp.Path() / "a", 5, 2));
  GenerateCorpus(Options(temp.Path() / "b", 5, 1));
  // Same threads as the first corpus but another seed, which shows that the seed does reach the
  // output.
  GenerateCorpus(Options(temp.Path() / "c", 6, 2));
  const auto a = Contents(temp.Path() / "a");
  const auto b = Contents(temp.Path() / "b");
  const auto c = Contents(temp.Path() / "c");
  // layout, template, manifest and summary; two template pages; two scans and a truth per sheet
  EXPECT_EQ(a.size(), 4u + 2u + 3u * 3u);
  // Compares names and bytes of all files at once; EXPECT_TRUE keeps image bytes out of a failure
  // message.
  EXPECT_TRUE(a == b);
  // The template follows from the layout alone, so it stays the same when the seed changes.
  EXPECT_EQ(a.at("template.json"), c.at("template.json"));
  EXPECT_NE(a.at("truth/0001.json"), c.at("truth/0001.json"));
}

TEST(Corpus, ManifestListsEverySheetWithItsScansAndTruth) {
  test::TempFolder temp;
  const Corpus corpus = GenerateCorpus(Options(temp.Path(), 9, 0));
  std::istringstream manifest(ReadFile(temp.Path() / "manifest.jsonl"));
  std::string line;
  std::size_t lines = 0;
  while (std::getline(manifest, line)) {
    const Json entry = Json::parse(line);
    // Manifest lines must come in the order of corpus.sheets. A line too many makes at() throw,
    // which fails the test.
    const SheetTruth &truth = corpus.sheets.at(lines++);
    EXPECT_EQ(entry["id"], truth.id);
    ASSERT_EQ(entry["scans"].size(), 2u);
    for (const Json &scan : entry["scans"])
      EXPECT_TRUE(fs::is_regular_file(temp.Path() / scan.get<std::string>())) << scan;
    const Json stored = Json::parse(ReadFile(temp.Path() / entry["truth"].get<std::string>()));
    EXPECT_EQ(stored["front_scan"], truth.frontScan);
    EXPECT_EQ(stored["attach"], truth.attach);
    EXPECT_EQ(stored["exam_number"], truth.examNumber);
    EXPECT_EQ(stored["scans"][0]["matrix"].size(), 3u);
    EXPECT_EQ(stored["pages"][0]["choice"].size(), corpus.sheetTemplate.pages[0].questions.size());
  }
  // Without this count an empty or short manifest would pass, since the checks above run once per
  // line.
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(ReadFile(temp.Path() / "template.json"), corpus.templateJson);
  const Json summary = Json::parse(ReadFile(temp.Path() / "corpus.json"));
  EXPECT_EQ(summary["profile"], "typical");
  EXPECT_EQ(summary["count"], 3);
}

TEST(Corpus, RefusesBadOptionsAndKeepsExistingFiles) {
  test::TempFolder temp;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // generator runs.
  std::ofstream(temp.Path() / "keep.txt") << "precious";
  CorpusOptions options = Options(temp.Path(), 1, 1);
  EXPECT_THROW(GenerateCorpus(options), std::invalid_argument);
  EXPECT_EQ(ReadFile(temp.Path() / "keep.txt"), "precious");
  // From here the folder is new, so only the profile can be refused; the profile is then put right
  // before the count is made bad.
  options.folder = temp.Path() / "fresh";
  options.profile = "glossy";
  EXPECT_THROW(GenerateCorpus(options), std::invalid_argument);
  options.profile = "clean";
  options.count = -1;
  EXPECT_THROW(GenerateCorpus(options), std::invalid_argument);
}

// Returns the program's exit code, or -1 when it did not exit normally, such as on a signal.
// Arguments go through the shell, so paths with spaces must arrive quoted.
int RunCommand(const std::string &arguments) {
  const int status =
      std::system((std::string(SHEETGEN_BINARY) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Corpus, CommandLineWritesACorpusAndRejectsBadArguments) {
  test::TempFolder temp;
  const std::string out = (temp.Path() / "corpus").string();
  EXPECT_EQ(RunCommand("--profile clean --seed 2 --count 2 --layout a4-150 --out '" + out + "'"),
            0);
  // The second scan of the second sheet, the last one a run with --count 2 writes.
  EXPECT_TRUE(fs::is_regular_file(fs::path(out) / "sheets" / "0002-2.png"));
  EXPECT_EQ(RunCommand("--profile clean --count 1 --out '" + out + "'"), 1) << "folder not empty";
  EXPECT_EQ(RunCommand("--profile clean --count 1 --overwrite --out '" + out + "'"), 0);
  // The folder is not empty here either, yet the code is 2 and not 1: a bad argument is reported
  // before the state of the folder.
  EXPECT_EQ(RunCommand("--profile glossy --out '" + out + "'"), 2);
  EXPECT_EQ(RunCommand("--count many --out '" + out + "'"), 2);
  EXPECT_EQ(RunCommand("--layout /nonexistent.json --out '" + out + "'"), 2);
  EXPECT_EQ(RunCommand("--profile clean"), 2) << "no output folder";
  EXPECT_EQ(RunCommand("--list"), 0);
  EXPECT_EQ(RunCommand("--profile clean --count 1 --set blurMax=1 --overwrite --out '" + out + "'"),
            0);
  // In turn an unknown name, a missing value, a value that is no number and one out of range. With
  // --overwrite the filled folder cannot be the reason for the refusal.
  for (const char *bad :
       {"--set glossiness=1", "--set blurMax", "--set blurMax=soft", "--set jpegQualityMin=0"})
    EXPECT_EQ(RunCommand(std::string(bad) + " --overwrite --out '" + out + "'"), 2) << bad;
}

} // namespace
} // namespace sheetgen
