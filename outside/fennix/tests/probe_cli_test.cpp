// fennixprobe's command line: one JSON line per call, and its exit status.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sys/wait.h>

#include "layout_pages.h"

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
  int status = -1;
  std::string out;
};

ProbeRun Probe(const std::string &arguments) {
  ProbeRun run;
  FILE *pipe =
      ::popen((std::string(FENNIXPROBE_BINARY) + " " + arguments + " 2>/dev/null").c_str(), "r");
  if (!pipe)
    return run;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe))
    run.out += buffer;
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ProbeCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("fennixprobe-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    page = (folder / "front.png").string();
    cv::imwrite(page, PagesOf("a4-150").bgr[0]);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
  std::string page;
};

TEST_F(ProbeCliTest, PrintsOneJsonLineAndExitsByTheResult) {
  const auto &anchor = PagesOf("a4-150").sheet.pages[0].anchors[0];
  const std::string around =
      std::to_string(anchor.left - 10) + " " + std::to_string(anchor.top - 10) + " " +
      std::to_string(anchor.right + 10) + " " + std::to_string(anchor.bottom + 10);
  ProbeRun found = Probe(page + " black " + around);
  ASSERT_EQ(found.status, 0) << found.out;
  const auto line = nlohmann::json::parse(found.out);
  EXPECT_EQ(line["result"], 1);
  EXPECT_EQ(line["reply"]["anchors"][0]["points"][0],
            nlohmann::json({anchor.left, anchor.top, anchor.right, anchor.bottom}));

  ProbeRun none = Probe(page + " black 0 0 20 20");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(nlohmann::json::parse(none.out)["result"], -1);

  const std::string grey = (folder / "grey.png").string();
  EXPECT_EQ(Probe(page + " gray --out " + grey).status, 0);
  EXPECT_EQ(cv::imread(grey, cv::IMREAD_UNCHANGED).type(), CV_8UC1);
}

// Bubbles printed too pale to be found: the template has no question, and every question of
// every sheet counts as read wrong.
TEST_F(ProbeCliTest, ScoreCountsTheQuestionsTheAnalysisMissed) {
  sheetgen::LayoutSpec pale = TestLayout("letter-80-digital");
  pale.bubbles.printGrey = 200;
  const fs::path description = folder / "pale.json";
  std::ofstream(description) << sheetgen::LayoutToJson(pale);
  const ProbeRun run = Probe("score " + description.string());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("answers right: 0 of 1500\n"), std::string::npos) << run.out;
}

TEST_F(ProbeCliTest, BadArgumentsAndUnreadableImagesExitWithTwo) {
  std::ofstream(folder / "not-an-image.png") << "text";
  for (const std::string &arguments :
       {page, page + " frobnicate", page + " black", page + " black 1 2 3",
        page + " row 0 0 10 10 --size 1 2", page + " anchors --cluster x 1",
        (folder / "not-an-image.png").string() + " anchors",
        (folder / "missing.png").string() + " anchors", std::string("score no-such-layout")})
    EXPECT_EQ(Probe(arguments).status, 2) << arguments;
}

} // namespace
