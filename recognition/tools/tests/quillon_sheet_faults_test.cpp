// Right sheets that any person reads, generated on every built-in layout, clean and typical:
// heavy marks that run into their neighbours, a few bubbles whose print is whited out, a back
// that repeats the front's title, a dark scan. Each attaches as its truth says; two fronts of
// a layout whose back repeats the title still do not, nor does a front under a black block,
// wherever it lies over the options.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "quillon_run.h"
#include "sheetgen/layout.h"

namespace fs = std::filesystem;

namespace {

class QuillonSheetFaultsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("quillon-faults-" + std::to_string(::getpid()));
    fs::create_directories(s_dir);
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  // A corpus of `count` sheets; its folder.
  static fs::path Generate(const std::string &name, const std::string &layout,
                           const std::string &profile, int count, const std::string &sets) {
    const fs::path out = s_dir / name;
    const std::string command = std::string(SHEETGEN_BIN) + " --out " + out.string() +
                                " --profile " + profile + " --layout " + layout + " --count " +
                                std::to_string(count) + " --seed 7 --threads 2 " + sets +
                                " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
  }

  static std::string Template(const fs::path &corpus) {
    return (corpus / "template.json").string() + " " + (corpus / "template/front.png").string() +
           " " + (corpus / "template/back.png").string();
  }

  // Every sheet of the corpus through `quillon batch`: its attach code against its truth's.
  static void ExpectTruthAttach(const fs::path &corpus, const std::string &label) {
    const CommandRun run = RunQuillon("batch " + Template(corpus) + " " +
                                          (corpus / "manifest.jsonl").string() + " --threads 2",
                                      s_dir / "stderr");
    // A batch whose sheets failed exits 1; each sheet's line says how.
    ASSERT_LE(run.exitCode, 1) << label << "\n" << run.err;
    int sheets = 0;
    for (const Json::Value &sheet : JsonLines(run.out)) {
      if (!sheet.isMember("id"))
        continue;
      ++sheets;
      const Json::Value truth =
          ParseText(ReadFile(corpus / "truth" / (sheet["id"].asString() + ".json")));
      EXPECT_EQ(sheet["attach"].asInt(), truth["attach"].asInt())
          << label << " sheet " << sheet["id"].asString() << ": " << sheet["error"].asString();
    }
    EXPECT_GT(sheets, 0) << label;
  }

  static inline fs::path s_dir;
};

// Each layout is a test of its own: the whole set of layouts in one outlasts a test's time limit
// on a loaded machine.
class LayoutFaultsTest : public QuillonSheetFaultsTest,
                         public ::testing::WithParamInterface<std::string> {};

TEST_P(LayoutFaultsTest, HeavyMarksAndWhitedOutBubblesAttach) {
  const std::string &layout = GetParam();
  for (const char *profile : {"clean", "typical"}) {
    const std::string name = layout + "-" + profile + "-heavy";
    const fs::path corpus =
        Generate(name, layout, profile, 3, "--set heavySheet=1 --set erasedPrint=1");
    ExpectTruthAttach(corpus, name);
  }
}

// A block of grey 20 over about three by three options and the paper between them hides them:
// the front is refused, so the operator sees it, whatever lies under it.
TEST_P(LayoutFaultsTest, BlackBlocksOverOptionsRefuseTheFront) {
  const std::string &layout = GetParam();
  for (const char *profile : {"clean", "typical"}) {
    const std::string name = layout + "-" + profile + "-block";
    ExpectTruthAttach(Generate(name, layout, profile, 2, "--set blackBlock=1"), name);
  }
}

// The same block laid anywhere over the options: across the wide gap between two questions
// or over an area's edge, it hides boxes only in part, and those are no marks either.
TEST_P(LayoutFaultsTest, BlocksOverTheEdgesOfBoxesRefuseTheFront) {
  const std::string &layout = GetParam();
  const std::string name = layout + "-block-anywhere";
  ExpectTruthAttach(
      Generate(name, layout, "clean", 2, "--set blackBlock=1 --set blackBlockAnywhere=1"), name);
}

// The back repeats the front's title: as it stands (the built-in layout), with "(背面)" added, or
// without its last character; each a test of its own.
class RepeatedTitleTest : public QuillonSheetFaultsTest,
                          public ::testing::WithParamInterface<std::string> {};

TEST_P(RepeatedTitleTest, BacksThatRepeatTheTitleAttachAndTwoFrontsDoNot) {
  const std::string &name = GetParam();
  std::string file = "a4-200-same-title";
  if (name != "same") {
    const CommandRun printed =
        RunProgram(SHEETGEN_BIN, "--print-layout a4-200-same-title", s_dir / "print-stderr");
    ASSERT_EQ(printed.exitCode, 0);
    Json::Value layout = ParseText(printed.out);
    const std::string title = layout["title"]["front"].asString();
    layout["name"] = name;
    layout["title"]["back"] =
        name == "marked" ? title + "(背面)" : title.substr(0, title.size() - 1);
    file = (s_dir / (name + ".json")).string();
    WriteFile(file, Compact(layout));
  }
  for (const char *profile : {"clean", "typical"}) {
    const std::string label = name + "-" + profile;
    const fs::path corpus = Generate(label, file, profile, 4, "");
    ExpectTruthAttach(corpus, label);
    if (std::string(profile) != "clean")
      continue;
    const CommandRun fronts =
        RunQuillon("recognise " + Template(corpus) + " " + (corpus / "sheets/0001-1.png").string() +
                       " " + (corpus / "sheets/0002-1.png").string(),
                   s_dir / "stderr");
    EXPECT_EQ(fronts.exitCode, 1) << label;
    EXPECT_NE(fronts.err.find("two fronts, not a front and its back"), std::string::npos)
        << label << "\n"
        << fronts.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Backs, RepeatedTitleTest, testing::Values("same", "marked", "shorter"),
                         [](const testing::TestParamInfo<std::string> &info) {
                           return info.param;
                         });

// Every grey halved (paper about 125, print 10), as a scanner whose lamp is weak gives it; a
// shadow along the left edge, the greys there times 0.6, fading out over a fifth of the page.
TEST_P(LayoutFaultsTest, DarkAndShadowedScansRead) {
  const std::string &layout = GetParam();
  const auto halve = [](cv::Mat &scan) { scan.convertTo(scan, -1, 0.5, 0.0); };
  const auto shadow = [](cv::Mat &scan) {
    const int width = std::max(1, scan.cols / 5);
    for (int x = 0; x < width; ++x) {
      cv::Mat column = scan.col(x);
      column.convertTo(column, -1, 0.6 + 0.4 * x / width, 0.0);
    }
  };
  for (const auto &[name, change] :
       {std::pair<std::string, std::function<void(cv::Mat &)>>{"dark", halve},
        std::pair<std::string, std::function<void(cv::Mat &)>>{"shadow", shadow}}) {
    const fs::path corpus = Generate(layout + "-" + name, layout, "clean", 2, "");
    for (const fs::directory_entry &file : fs::directory_iterator(corpus / "sheets")) {
      cv::Mat scan = cv::imread(file.path().string());
      change(scan);
      cv::imwrite(file.path().string(), scan);
    }
    ExpectTruthAttach(corpus, layout + " " + name);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, LayoutFaultsTest,
                         testing::ValuesIn(sheetgen::BuiltinLayoutNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

} // namespace
