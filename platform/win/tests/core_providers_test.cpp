/*
 * Swaps the hooks behind message boxes, URL opening and process exit for scripted lambdas and
 * checks that the public calls reach them, then runs real commands through StartProcess. A
 * ScopedProviders keeps its replacements in force for its own scope. Hooks left unset fall back to
 * defaults, which in this setting answer like a user who dismissed the dialog.
 */
#include "core_test_support.h"

#include <win/desktop.h>
#include <win/last_error.h>
#include <win/providers.h>
#include <win/sync.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

class ProvidersTest : public UiThreadTest {};

TEST_F(ProvidersTest, MessageBoxFromWorkerIsShownOnTheUiThreadByTheProvider) {
  std::vector<MessageBoxRequest> shown;
  DWORD shownOn = 0;
  Providers scripted;
  scripted.messageBox = [&](const MessageBoxRequest &request) {
    shown.push_back(request);
    shownOn = GetCurrentThreadId();
    return IDNO;
  };
  ScopedProviders installed(scripted);
  RecordingWindow owner;
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = MessageBox(owner.Handle(), "是否清除当前内容？", "询问", MB_YESNO | MB_ICONQUESTION);
    SetEvent(done);
  });
  // This wait also serves the message box request coming from the worker. Calling join directly
  // would block this thread without serving it, and the worker would not get its answer.
  WaitForSingleObject(done, INFINITE);
  worker.join();
  CloseHandle(done);
  EXPECT_EQ(answer.load(), IDNO);
  EXPECT_EQ(shownOn, GetCurrentThreadId());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, owner.Handle());
  EXPECT_EQ(shown[0].text, "是否清除当前内容？");
  EXPECT_EQ(shown[0].caption, "询问");
  EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(ProvidersTest, ReplacedProvidersComeBackAndUnsetOnesKeepDefaults) {
  {
    Providers scripted;
    // Answers true for this exact address alone, so the check also shows that the text arrives
    // unchanged.
    scripted.openUrl = [](const std::string &url) { return url == "https://example.test/"; };
    ScopedProviders installed(scripted);
    EXPECT_TRUE(OpenUrl("https://example.test/"));
    EXPECT_FALSE(ShowOpenFileDialog({})); // default without a QApplication: cancelled
  }
  EXPECT_FALSE(OpenUrl("https://example.test/")); // default, no display here
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OKCANCEL), IDCANCEL);
}

TEST(DismissedAnswerTest, CancelThenNoThenOk) {
  struct Case {
    UINT type;
    int answer;
  };
  // The answer is Cancel if the box offers it, else No, else OK; abort-retry-ignore offers none of
  // these and gives IDABORT. The case with MB_ICONWARNING shows that icon bits do not disturb the
  // choice of buttons.
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDCANCEL}, Case{MB_YESNO, IDNO},
                 Case{MB_YESNOCANCEL | MB_ICONWARNING, IDCANCEL}, Case{MB_RETRYCANCEL, IDCANCEL},
                 Case{MB_ABORTRETRYIGNORE, IDABORT}})
    EXPECT_EQ(DismissedAnswer(c.type), c.answer) << c.type;
}

TEST(StartProcessTest, RunsArgvWithoutAShellAndReportsTheExitCode) {
  // A shell would split and run "; exit 3"; as one argument it is plain text.
  auto outcome = StartProcess({{"test", "a; exit 3", "=", "a; exit 3"}, "", true});
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.exitCode, 0);
  // Here the caller names the shell itself, so the text is run as a command. The 4 shows that the
  // 0 above was a real exit code and not a default.
  outcome = StartProcess({{"/bin/sh", "-c", "exit 4"}, "", true});
  EXPECT_EQ(outcome.exitCode, 4);
}

TEST(StartProcessTest, RunsInTheWorkingDirectoryItIsGiven) {
  auto folder = std::filesystem::temp_directory_path();
  auto outcome = StartProcess({{"test", "-d", "."}, folder.string(), true});
  EXPECT_EQ(outcome.exitCode, 0);
  outcome = StartProcess({{"test", "-d", "."}, (folder / "no-such-folder-here").string(), true});
  // A missing folder may show up as a failed start or as a failing exit code. What is ruled out is
  // a successful run, which would mean the command ran in some other folder.
  EXPECT_FALSE(outcome.started && outcome.exitCode == 0);
}

TEST(StartProcessTest, MissingProgramOrEmptyArgvDoesNotStart) {
  auto outcome = StartProcess({{"/nonexistent/program"}, "", true});
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.error, ERROR_FILE_NOT_FOUND);
  // With no argv there is no program to look for, hence a different error from the one for a
  // missing file.
  outcome = StartProcess({{}, "", false});
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.error, ERROR_INVALID_PARAMETER);
}

TEST(ExitProcessTest, GoesThroughTheExitProvider) {
  std::vector<UINT> codes;
  Providers scripted;
  // The replacement records the code and returns, so ExitProcess comes back and the test process
  // lives on to check it.
  scripted.exitProcess = [&](UINT code) { codes.push_back(code); };
  ScopedProviders installed(scripted);
  ExitProcess(0);
  EXPECT_EQ(codes, (std::vector<UINT>{0}));
}

} // namespace
