// fennixprobe's command line: one JSON line per call, and its exit status.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "huge_png.h"
#include "layout_pages.h"

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
  int status = -1;
  std::string out;
  long peakKilobytes = 0; // the probe's peak resident memory
};

// Runs the probe in a child of its own, so that its peak memory is its own.
ProbeRun Probe(const std::string &arguments) {
  ProbeRun run;
  int pipe[2];
  if (::pipe(pipe) != 0)
    return run;
  const std::string command =
      "exec " + std::string(FENNIXPROBE_BINARY) + " " + arguments + " 2>/dev/null";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe[1], STDOUT_FILENO);
    ::close(pipe[0]);
    ::close(pipe[1]);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(pipe[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
    return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKilobytes = usage.ru_maxrss;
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

// Bubbles printed too pale to be found: the template has no question, every question of every
// sheet counts as read wrong, and the score fails.
TEST_F(ProbeCliTest, ScoreCountsTheQuestionsTheAnalysisMissed) {
  sheetgen::LayoutSpec pale = TestLayout("letter-80-digital");
  pale.bubbles.printGrey = 200;
  const fs::path description = folder / "pale.json";
  std::ofstream(description) << sheetgen::LayoutToJson(pale);
  const ProbeRun run = Probe("score " + description.string());
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("answers right: 0 of 1500\n"), std::string::npos) << run.out;
}

TEST_F(ProbeCliTest, BadArgumentsAndUnreadableImagesExitWithTwo) {
  std::ofstream(folder / "not-an-image.png") << "text";
  for (const std::string &arguments :
       {page, page + " frobnicate", page + " black", page + " black 1 2 3",
        page + " row 0 0 10 10 --size 1 2", page + " anchors --cluster x 1",
        page + " anchors --threads 0", (folder / "not-an-image.png").string() + " anchors",
        (folder / "missing.png").string() + " anchors", std::string("score no-such-layout")})
    EXPECT_EQ(Probe(arguments).status, 2) << arguments;
}

// A file of a megabyte declaring 30000 x 30000 pixels: refused from its header, before the
// decoder makes any pixel, with the probe's status for an image it cannot take.
TEST_F(ProbeCliTest, APictureDeclaredLargerThanAnA3PageIsRefusedFromItsHeader) {
  const fs::path huge = folder / "huge.png";
  const std::vector<unsigned char> bytes = BlackPngOfOneBit(30000, 30000);
  std::ofstream(huge, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
  for (const std::string &call : {std::string("anchors"), std::string("denoise")}) {
    const ProbeRun run = Probe(huge.string() + " " + call);
    EXPECT_EQ(run.status, 2) << call << ": " << run.out;
    EXPECT_LT(run.peakKilobytes, 200 * 1024) << call;
  }
}

// A 6000 x 6000 page of one-pixel dots two pixels apart (nine million pieces of ink): the page's
// anchors and its denoise keep to a few bytes a pixel (labelling it whole took gigabytes).
TEST_F(ProbeCliTest, AnchorsAndDenoiseOfAPageOfDotsStayUnderAGigabyte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own memory is no measure of the analysis";
#endif
  cv::Mat dots(6000, 6000, CV_8UC1, cv::Scalar(250));
  for (int y = 0; y < dots.rows; y += 2)
    for (int x = 0; x < dots.cols; x += 2)
      dots.at<uchar>(y, x) = 20;
  const std::string file = (folder / "dots.png").string();
  ASSERT_TRUE(cv::imwrite(file, dots));
  dots.release();
  for (const std::string &call : {std::string("anchors"), std::string("denoise")}) {
    const ProbeRun run = Probe(file + " " + call);
    EXPECT_LE(run.status, 1) << call << ": " << run.out;
    EXPECT_LT(run.peakKilobytes, 1024 * 1024) << call;
  }
}

// Windows of dense print and a page of text, called as the editor calls them with the image
// library on eight threads: each is refused before it is labelled or read, and stays under a
// gigabyte (labelling them whole took 1.3 to over 9.9 GB, reading the text minutes).
TEST_F(ProbeCliTest, DenseWindowsAndAPageOfTextAreRefusedUnderAGigabyteOnEightThreads) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own memory is no measure of the analysis";
#endif
  const auto dots = [](int width, int height, int side, int pitch, int margin) {
    cv::Mat page(height, width, CV_8UC1, cv::Scalar(250));
    for (int y = margin; y + side <= height - margin; y += pitch)
      for (int x = margin; x + side <= width - margin; x += pitch)
        page(cv::Rect(x, y, side, side)).setTo(20);
    return page;
  };
  cv::Mat text(1730, 1730, CV_8UC1, cv::Scalar(250));
  for (int y = 14; y < text.rows - 4; y += 14)
    cv::putText(text, "The quick brown fox jumps over the lazy dog 0123456789 again and again and",
                {4, y}, cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(20), 1);
  const struct {
    const char *what;
    cv::Mat page;
    std::string call;
    int result;
  } cases[] = {
      {"2000 x 2000 window of dots 2 px apart", dots(2100, 2100, 1, 2, 50), "row 45 45 2054 2054",
       -14},
      {"3000 x 3000 page of dots 3 px apart", dots(3000, 3000, 1, 3, 0), "grid 0 0 2999 2999", -14},
      {"9921 x 7016 page of 2-px dots", dots(9921, 7016, 2, 4, 0), "col 0 0 9920 7015", -14},
      {"1730 x 1730 page of text", text, "ocr 0 0 1729 1729", -13},
  };
  for (const auto &c : cases) {
    const std::string file = (folder / "dense.png").string();
    ASSERT_TRUE(cv::imwrite(file, c.page)) << c.what;
    const ProbeRun run = Probe(file + " " + c.call + " --threads 8");
    EXPECT_EQ(run.status, 1) << c.what << ": " << run.out;
    if (run.status == 1) {
      EXPECT_EQ(nlohmann::json::parse(run.out)["result"], c.result) << c.what;
    }
    EXPECT_LT(run.peakKilobytes, 1024 * 1024) << c.what;
  }
}

} // namespace
