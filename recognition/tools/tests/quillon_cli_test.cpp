// The command's refusals: bad arguments, missing or unreadable files and a bad template give a
// message and a non-zero exit, never a crash.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <opencv2/imgcodecs.hpp>

#include "quillon_run.h"

namespace fs = std::filesystem;

namespace {

// Standard output followed by standard error.
struct CombinedRun {
  int exitCode = -1;
  std::string output;
};

// The streams are joined so that a case can look for its message without saying which stream
// carries it. The process number keeps the error files of parallel runs apart.
CombinedRun RunCombined(const std::string &arguments) {
  const CommandRun run =
      RunQuillon(arguments, fs::temp_directory_path() /
                                ("quillon-cli-" + std::to_string(::getpid()) + ".err"));
  return {run.exitCode, run.out + run.err};
}

class QuillonCliTest : public ::testing::Test {
protected:
  // Runs before each test, so each one starts with fresh files; TearDown removes the folder, which
  // lets the next test use the same name.
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("quillon-cli-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    // Rows come first: the page is 80 wide and 120 high.
    cv::Mat white(120, 80, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::imwrite(Path("page.png"), white);
    // Two pages with nothing but their numbers, enough for cases that must fail elsewhere first.
    // Each unnamed stream closes at the end of its statement, so the files are complete before the
    // program runs.
    std::ofstream(Path("template.json")) << "[{\"pagenum\":65537},{\"pagenum\":65538}]";
    std::ofstream(Path("broken.json")) << "[{\"pagenum\":";
    std::ofstream(Path("onepage.json")) << "[{\"pagenum\":65537}]";
    std::ofstream(Path("junk.png")) << "not an image";
    std::ofstream(Path("manifest.jsonl")) << "{\"id\":\"a\",\"scans\":[\"page.png\"]}\n";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const std::string &name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

TEST_F(QuillonCliTest, RefusesBadInputWithAMessage) {
  const std::string t = Path("template.json") + " " + Path("page.png") + " " + Path("page.png");
  // Exit code 2 stands for a faulty command line and 1 for input that could not be used. The names
  // a, b, m and x belong to no file made here, so those cases also check that arguments are judged
  // before any file is opened.
  const struct {
    std::string arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {"", 2, "no command given"},
      {"scan", 2, "unknown command"},
      {"recognise " + t, 2, "needs a template"},
      {"recognise " + t + " a b --frobnicate", 2, "unknown option --frobnicate"},
      {"batch " + t + " m --threads zero", 2, "--threads needs a number"},
      {"batch " + t + " m --threads", 2, "--threads needs a value"},
      {"recognise " + t + " " + Path("missing.png") + " " + Path("page.png"), 1, "no such file"},
      {"recognise " + t + " " + Path("junk.png") + " " + Path("page.png"), 1, "not a readable"},
      {"recognise " + Path("broken.json") + " " + Path("page.png") + " " + Path("page.png") + " " +
           Path("page.png") + " " + Path("page.png"),
       1, "not JSON"},
      {"recognise " + Path("onepage.json") + " " + Path("page.png") + " " + Path("page.png") + " " +
           Path("page.png") + " " + Path("page.png"),
       1, "the template was refused"},
      {"recognise " + t + " " + Path("page.png") + " " + Path("page.png") + " --images " +
           Path("nowhere"),
       1, "no such folder"},
      {"batch " + t + " " + Path("manifest.jsonl"), 1, "manifest.jsonl:1: expected"},
      {"batch " + t + " " + Path("missing.jsonl"), 1, "cannot read the manifest"},
      {"correct " + t + " a", 2, "correct needs a template"},
      {"correct " + t + " a b --zxing", 2, "correct takes only"},
      {"recognise " + t + " a b --secret x", 2, "belong to correct"},
      {"correct " + t + " " + Path("page.png") + " " + Path("page.png") + " --secret " +
           Path("missing.json"),
       1, "cannot read the area list"},
  };
  for (const auto &c : cases) {
    const CombinedRun run = RunCombined(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// Generated sheets through both commands, with the real title reader.
TEST_F(QuillonCliTest, RecognisesGeneratedSheets) {
  // The corpus lies inside the test's folder, so TearDown removes it as well.
  const std::string corpus = Path("corpus");
  const std::string generate = std::string(SHEETGEN_BIN) + " --out " + corpus +
                               " --profile clean --count 3 --layout a4-200 --seed 11 >/dev/null";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  const std::string t =
      corpus + "/template.json " + corpus + "/template/front.png " + corpus + "/template/back.png ";

  const CombinedRun batch = RunCombined("batch " + t + corpus + "/manifest.jsonl --threads 2");
  ASSERT_EQ(batch.exitCode, 0) << batch.output;
  std::istringstream lines(batch.output);
  std::string line;
  std::vector<Json::Value> sheets;
  // The joined output may hold lines from standard error, so a line that is no JSON object is
  // passed over and the count below covers the real results only.
  while (std::getline(lines, line)) {
    Json::Value value;
    if (Json::Reader().parse(line, value) && value.isObject())
      sheets.push_back(value);
  }
  // Three sheets and one summary line; it must stop the test, as the checks below index up to
  // sheets[3].
  ASSERT_EQ(sheets.size(), 4u) << batch.output;
  for (int i = 0; i < 3; ++i) {
    // With two threads the sheets may finish in another order, but they must be printed as the
    // manifest lists them: 0001, 0002, 0003.
    EXPECT_EQ(sheets[i]["id"].asString(), "000" + std::to_string(i + 1)) << "manifest order";
    EXPECT_EQ(sheets[i]["attach"].asInt(), 0) << line;
    EXPECT_TRUE(sheets[i]["result"].isArray());
    EXPECT_TRUE(sheets[i]["isolated"].isArray());
    EXPECT_GT(sheets[i]["ms"].asDouble(), 0.0);
  }
  EXPECT_EQ(sheets[3]["sheets"].asInt(), 3);
  EXPECT_EQ(sheets[3]["failures"].asInt(), 0);

  // Made beforehand, because --images refuses a folder that does not exist.
  fs::create_directories(Path("images"));
  const CombinedRun one = RunCombined("recognise " + t + corpus + "/sheets/0002-1.png " + corpus +
                                      "/sheets/0002-2.png --images " + Path("images"));
  ASSERT_EQ(one.exitCode, 0) << one.output;
  // The names come from the default stem "page". Reading the files back shows that they hold
  // decodable images and are not just present.
  for (const char *name : {"page_front.jpg", "page_back.jpg"})
    EXPECT_FALSE(cv::imread(Path("images") + "/" + name).empty()) << name;

  std::ofstream(Path("secret.json"))
      << R"([{"pageNum":1,"leftTopX":10,"leftTopY":20,"rightBottomX":110,"rightBottomY":220}])";
  const CombinedRun correct = RunCombined("correct " + t + corpus + "/sheets/0003-1.png " + corpus +
                                          "/sheets/0003-2.png --secret " + Path("secret.json"));
  ASSERT_EQ(correct.exitCode, 0) << correct.output;
  Json::Value result;
  // The whole joined output is parsed as one document, so the result has to come first in it.
  ASSERT_TRUE(Json::Reader().parse(correct.output, result)) << correct.output;
  EXPECT_EQ(result["attach"].asInt(), 0);
  EXPECT_TRUE(result["angle"].isInt());
  EXPECT_TRUE(result["swapped"].isInt());
  EXPECT_EQ(result["template"].size(), 2u);
  // The area keeps its page number through the rewriting; its coordinates are not checked, as they
  // depend on the scan.
  EXPECT_EQ(result["secretAreas"][0u]["pageNum"].asInt(), 1);
  // No --locations was given, yet the member must still be a list.
  EXPECT_TRUE(result["locations"].isArray());
}

} // namespace
