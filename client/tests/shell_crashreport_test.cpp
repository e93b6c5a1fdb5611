/*
 * Checks crash reporting at three levels. The pure parts, file name and report format, are
 * compared with fixed texts. The guarded section is run in this process with a scripted message
 * box that records what would be shown. Real crashes happen in a copied child program, whose exit
 * signal and single report in logs/dump are then examined. FilesIn and FrameOf serve these last
 * checks by finding the report and the line for a given function.
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include <win/desktop.h>
#include <win/providers.h>

#include "crashreport.h"
#include "shell_test_support.h"
#include "stacktrace.h"

namespace fs = std::filesystem;
using shelltest::TempFolder;

namespace {

// A folder that is missing gives an empty list through the error code, so the caller fails on its
// count and not on an exception.
std::vector<fs::path> FilesIn(const fs::path &folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error))
    files.push_back(entry.path());
  return files;
}

// The frame line that names the function, or an empty text.
std::string FrameOf(const std::string &report, const std::string &function) {
  std::istringstream lines(report);
  // Splitting at the line feed leaves the carriage return on the line, which is why the patterns
  // below end in \r.
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("[") && line.find(function) != std::string::npos)
      return line;
  return {};
}

// Must stay a real function with its own frame, because the capture test looks for its name in
// frame 0.
[[gnu::noinline]] std::vector<StackFrame> StackOfANamedFunction() {
  std::vector<StackFrame> frames = CaptureStack();
  asm volatile("" ::: "memory"); // keeps this frame from becoming a tail call
  return frames;
}

} // namespace

TEST(CrashDumpFileName, NamesTheProgramAndTheLocalTime) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  // The extension is cut from the file name only, so the dot in "/opt/a.b/prog" does no harm.
  // Without a slash, or with nothing after it, the name falls back to "Crash".
  const struct {
    const char *program;
    const char *name;
  } cases[] = {
      {"/opt/varnel/varnel", "varnel-20240305070809.dmp"},
      {"/opt/varnel/varnel.bin", "varnel-20240305070809.dmp"},
      {"/opt/a.b/prog", "prog-20240305070809.dmp"},
      {"prog.exe", "Crash-20240305070809.dmp"},
      {"/", "Crash-20240305070809.dmp"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CrashDumpFileName(c.program, when), c.name) << c.program;
}

TEST(StackReport, LinesFollowTheFormatAndMissingPartsReadUnknown) {
  const std::vector<StackFrame> frames = {
      {0x1234, "varnel", "ContentResult::NodeRecog()", 88},
      {0x5678, "unknown", "unknown", -1},
  };
  EXPECT_EQ(FormatStackReport(frames), "[varnel][0x1234]    ContentResult::NodeRecog():88\r\n"
                                       "[unknown][0x5678]    unknown:-1\r\n");
}

TEST(StackReport, NamesAreCutAndTheReportKeepsWholeLinesWithinItsLimit) {
  const StackFrame deep{0xabc, std::string(100, 'm'), std::string(300, 's'), 12};
  const std::string line = FormatStackReport({deep});
  EXPECT_EQ(line, "[" + std::string(32, 'm') + "][0xabc]    " + std::string(168, 's') + ":12\r\n");

  const std::string report = FormatStackReport(std::vector<StackFrame>(200, deep));
  EXPECT_LE(report.size(), kStackReportChars);
  EXPECT_EQ(report.size() % line.size(), 0u);
  // Together with the checks above: the report holds as many whole lines as fit the limit and
  // never ends in a partial one.
  EXPECT_EQ(report.size() / line.size(), kStackReportChars / line.size());
}

TEST(StackReport, CaptureNamesTheCallersWithSourceLines) {
  const std::vector<StackFrame> frames = StackOfANamedFunction();
  ASSERT_FALSE(frames.empty());
  // The capture leaves out its own frame, so the first entry is the function that called it.
  EXPECT_NE(frames[0].symbol.find("StackOfANamedFunction"), std::string::npos) << frames[0].symbol;
  EXPECT_GT(frames[0].line, 0);
  EXPECT_NE(frames[0].module, "unknown");
}

TEST(GuardedSection, AnExceptionIsShownWithItsStackThenHandled) {
  std::vector<MessageBoxRequest> shown;
  Providers scripted;
  // Records each request and answers OK at once, so no dialog waits for a user.
  scripted.messageBox = [&](const MessageBoxRequest &request) {
    shown.push_back(request);
    return IDOK;
  };
  ScopedProviders providers(scripted);

  EXPECT_TRUE(RunGuardedSection([] {}));
  EXPECT_TRUE(shown.empty());

  // The exception does not leave the call; it comes back as false after one message. The value
  // after "password=" must be masked in the text shown.
  EXPECT_FALSE(RunGuardedSection([] { throw std::runtime_error("bad page password=hunter2"); }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "error");
  // The type also carries button flags, so only the icon bits are compared.
  EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONERROR);
  EXPECT_TRUE(shown[0].text.starts_with("std::runtime_error: bad page password=***\r\n"))
      << shown[0].text;
  EXPECT_NE(FrameOf(shown[0].text, "RunGuardedSection"), "");
  // The limit covers the whole message, heading and stack together.
  EXPECT_LE(shown[0].text.size(), kStackReportChars);
}

struct ChildCrash {
  const char *mode;
  int signal;
  const char *cause;    // in the report
  const char *function; // a frame of the report
};

// Found by GoogleTest through the argument's type; a failing case is then printed by its mode and
// not as raw bytes.
void PrintTo(const ChildCrash &crash, std::ostream *out) { *out << crash.mode; }

class CrashReportOfChild : public ::testing::TestWithParam<ChildCrash> {};

TEST_P(CrashReportOfChild, LeavesOneReportWithTheStackInTheDumpFolder) {
  const ChildCrash &crash = GetParam();
  TempFolder folder;
  // The child writes its logs beside its own program, so a copy in a fresh folder guarantees that
  // the reports found come from this run.
  const fs::path child = shelltest::CopyChild(folder.path());
  const int status = shelltest::RunChild(child, crash.mode);
  // Writing the report must not swallow the crash: the child still has to die by the original
  // signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), crash.signal);

  const auto reports = FilesIn(child.parent_path() / "logs" / "dump");
  ASSERT_EQ(reports.size(), 1u);
  // The 14 digits are the local time, from a four-digit year down to seconds.
  EXPECT_TRUE(std::regex_match(reports[0].filename().string(),
                               std::regex(R"(shell_test_child-\d{14}\.dmp)")))
      << reports[0];
  const std::string report = shelltest::ReadText(reports[0]);
  EXPECT_NE(report.find(crash.cause), std::string::npos) << report;
  const std::string frame = FrameOf(report, crash.function);
  // Asks for a real line number: an unknown one is written as -1, which this pattern rejects.
  EXPECT_TRUE(
      std::regex_search(frame, std::regex(R"(^\[shell_test_child\]\[0x[0-9a-f]+\]    .*:\d+\r$)")))
      << report;
  EXPECT_NE(FrameOf(report, "main"), "") << report;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers' allocators catch the damage before the library's allocator can crash on it.
TEST(CrashReportOfChildInTheAllocator, LeavesItsReportThoughTheAllocatorIsLocked) {
  TempFolder folder;
  const fs::path child = shelltest::CopyChild(folder.path());
  // The child crashes inside the allocator, so a report that needed to allocate could block on the
  // allocator's lock. A death by SIGABRT shows that it was finished without the alarm having to
  // end it.
  const int status = shelltest::RunChild(child, "allocator");
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT) << "ended by the signal, not by the report's alarm";

  const auto reports = FilesIn(child.parent_path() / "logs" / "dump");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = shelltest::ReadText(reports[0]);
  EXPECT_NE(report.find("Signal 6 (SIGABRT"), std::string::npos) << report;
  // Named by the raw symbol where the names could not be made.
  const std::string frame = FrameOf(report, "CrashInsideTheAllocator");
  // Accepts -1 as the line number, unlike the pattern for ordinary crashes, since the source line
  // may be unavailable here.
  EXPECT_TRUE(std::regex_search(
      frame, std::regex(R"(^\[shell_test_child\]\[0x[0-9a-f]+\]    .*:-?\d+\r$)")))
      << report;
  EXPECT_NE(FrameOf(report, "main"), "") << report;
}
#endif

// The mode is passed to the child and also names the test case, so it must be unique and made of
// letters, digits or underscores. An uncaught exception ends in SIGABRT as well, so the cause text
// is what tells "throw" from "abort"; it also shows the token masked.
INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashReportOfChild,
    ::testing::Values(
        ChildCrash{"segv", SIGSEGV, "Signal 11 (SIGSEGV", "CrashByNullWrite"},
        ChildCrash{"throw", SIGABRT,
                   "Uncaught exception: std::runtime_error: boom while sending access_token=***",
                   "ThrowUncaught"},
        ChildCrash{"abort", SIGABRT, "Signal 6 (SIGABRT", "main"}),
    [](const ::testing::TestParamInfo<ChildCrash> &info) { return std::string(info.param.mode); });
