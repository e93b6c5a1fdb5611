// The varnel program against devserver, each run a process of its own beside its ini file:
// a prefilled sign-in that reaches the exam list, a second instance with and without a
// query, and a URL launch that opens the paper-scan page of its exam and course.
#include "network/tests/network_test_support.h"
#include "tests/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using childtest::Child;
using childtest::Eventually;
using childtest::ReadText;

// Gives a test its own folder with a copy of the program, the ini file beside it, the data folders
// and the captured error output, and a devserver the ini points to. The tests then judge the
// program from outside: by its log, its exit status, its files and the requests the server
// received.
class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into the pattern itself, so it needs a writable buffer, and
    // the folder is taken from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "varnel-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    program = folder / "bin" / "varnel";
    fs::create_directories(program.parent_path());
    // The program looks for its ini file beside itself and logs below the same folder, so running
    // a copy keeps both apart from the build's.
    fs::copy_file(VARNEL_PROGRAM, program);
    fs::create_directories(folder / "run");
    ::chmod((folder / "run").c_str(), 0700);
    // The server has to be started before the ini is written, because its base addresses go into
    // it.
    server.Start(devserver::DevServer::LoadFixture(VARNEL_DEMO_FIXTURE));
    std::ofstream ini(folder / "bin" / "varnel.ini");
    ini << "[Server]\nLogin1=" << server.BaseUrl("/passport")
        << "\nLogin2=" << server.BaseUrl("/platform") << "\nAffair=" << server.BaseUrl("/mark")
        << "\nExam=" << server.BaseUrl("/exam") << "\nPasswordKey=" << kTestPasswordKey
        << "\n[Network]\nAllowLoopbackHttp=1\n"
        // Whatever this machine has free, the sign-in's system check stays shut (its own
        // tests show it).
        << "[SystemCheck]\nMemoryMb=0\nDiskGb=0\n";
  }
  void TearDown() override {
    // Errors are ignored so that a leftover that cannot be removed does not fail the test.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The caller's XDG_ and platform entries are dropped, not just followed by new ones: with two
  // entries of one name a lookup usually finds the first, and the program would use the real
  // user's folders.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
      const std::string text(*entry);
      if (!text.starts_with("XDG_") && !text.starts_with("QT_QPA_PLATFORM="))
        env.push_back(text);
    }
    // The folders are named as in the list, so XDG_DATA_HOME is folder/DATA, which is where the
    // tests look for files.
    for (const char *name : {"CONFIG", "DATA", "STATE"})
      env.push_back(std::string("XDG_") + name + "_HOME=" + (folder / name).string());
    env.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
    // The offscreen platform lets Qt run without a display.
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
  }
  // `errors` names the file in the test's folder that receives the program's error output, where
  // its notices are read.
  std::unique_ptr<Child> Start(std::vector<std::string> arguments, const char *errors) {
    return std::make_unique<Child>(program, arguments, Environment(), folder / errors);
  }
  // The token of a teacher's sign-in on the platform, empty when it failed.
  std::string SignedInToken() {
    // Signs in from the test's own process, with the same server, to get a token a URL launch can
    // carry. The transport options are set before Login needs them and put back afterwards, since
    // they outlive this client.
    NetwkServer client;
    PlatformSettings settings = SettingsFor(server);
    client.UseSettings(settings);
    net::SetTransportOptions(settings.transport);
    std::string errorText, name, role, region, area;
    const int result =
        client.Login(errorText, name, role, region, area, "13800138000", "Mobile#2024");
    const std::string token = result >= 0 ? client.CurrentToken() : std::string();
    client.StopRefreshThread();
    net::SetTransportOptions({});
    return token;
  }
  // Read anew at each call, so that a wait with Eventually sees lines written since the last look.
  std::string Log() const { return ReadText(folder / "bin" / "logs" / "varnel.log"); }
  // The command line as every local user can read it.
  static std::string CommandLine(const Child &child) {
    // The arguments are separated by NUL bytes here, which does not disturb a search for a text
    // within one argument.
    return ReadText("/proc/" + std::to_string(child.Pid()) + "/cmdline");
  }
  // Compares only the end of the path, since the service's prefix, such as /mark or /exam, comes
  // before it.
  bool Requested(const std::string &ending) const {
    for (const auto &request : server.Requests())
      if (request.path.ends_with(ending))
        return true;
    return false;
  }

  fs::path folder;
  fs::path program;
  devserver::DevServer server;
};

} // namespace

TEST_F(ProgramTest, SignsInWithThePrefilledAccountAndKeepsToOneInstance) {
  // A page write a killed process left behind (its writer's id no longer runs), and a page.
  const pid_t gone = ::fork();
  // The child leaves by _exit, so it runs none of the test program's exit handlers. Once waited
  // for, its id belongs to no process; unreaped, it would still look alive.
  if (gone == 0)
    ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const fs::path pages = folder / "DATA" / "varnel" / "exam[e-1]" / "math[c-1]" / "room";
  fs::create_directories(pages);
  // The suffix carries the writer's process id and a counter, as in "1001_1.jpg.tmp-4321-1". The
  // id is what tells an abandoned write from one still going on.
  const fs::path unfinished = pages / ("1001_1.jpg.tmp-" + std::to_string(gone) + "-1");
  std::ofstream(unfinished) << std::string(1 << 20, 'x');
  // A finished page has no such suffix and has to survive the cleaning, which is checked below.
  std::ofstream(pages / "1001_2.jpg") << "page";
  // The same under the local store's folder.
  const fs::path stored = folder / "DATA" / "qpln" / "13800138000" / "exam[e-1]" / "math[c-1]";
  fs::create_directories(stored);
  const fs::path storedUnfinished = stored / ("2002_1.jpg.tmp-" + std::to_string(gone) + "-3");
  std::ofstream(storedUnfinished) << "half a page";
  std::ofstream(stored / "2002_2.jpg") << "page";

  auto first = Start({"?account=13800138000&password=Mobile#2024"}, "first.err");
  ASSERT_TRUE(first->Started());
  // The log line is the sign that start and sign-in are over; the checks after it depend on that.
  ASSERT_TRUE(Eventually([&] { return Log().find("page 1 shown") != std::string::npos; }))
      << Log() << ReadText(folder / "first.err");
  EXPECT_EQ(server.RequestsTo("/passport/api/auth/login").size(), 1u);
  // Shows that the query was logged with its values masked. Without it, the next check would also
  // pass if the query had not been logged at all.
  EXPECT_NE(Log().find("?account=***&password=***"), std::string::npos);
  EXPECT_EQ(Log().find("Mobile#2024"), std::string::npos) << "the password is never logged";
  // The password was passed as an argument, so it is gone from here only if the program has
  // overwritten its own arguments.
  EXPECT_EQ(CommandLine(*first).find("Mobile#2024"), std::string::npos)
      << "nobody else reads the password off the command line";
  EXPECT_TRUE(fs::exists(folder / "DATA" / "applications" / "varnel-url.desktop"));
  EXPECT_TRUE(Eventually([&] { return !fs::exists(unfinished); })) << "removed at start";
  EXPECT_TRUE(Eventually([&] { return !fs::exists(storedUnfinished); })) << "removed at start";
  EXPECT_TRUE(fs::exists(pages / "1001_2.jpg"));
  EXPECT_TRUE(fs::exists(stored / "2002_2.jpg"));

  // `first` is still running. Without a query the second instance just reports that and exits with
  // 0, leaving the first where it is.
  auto second = Start({}, "second.err");
  const auto status = second->Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_NE(ReadText(folder / "second.err").find("提示: ruvezo已运行！"), std::string::npos);
  // Has to be checked before the third start, which writes this very line.
  EXPECT_EQ(Log().find("brought forward"), std::string::npos);

  // With a query the running instance is brought forward instead, and no notice is shown.
  auto third = Start({"zirirez:token=x&env=test"}, "third.err");
  const auto thirdStatus = third->Wait(std::chrono::seconds(60));
  ASSERT_TRUE(thirdStatus);
  EXPECT_TRUE(WIFEXITED(*thirdStatus) && WEXITSTATUS(*thirdStatus) == 0);
  EXPECT_TRUE(Eventually([&] { return Log().find("brought forward") != std::string::npos; }));
  EXPECT_EQ(ReadText(folder / "third.err").find("ruvezo已运行"), std::string::npos);
  EXPECT_EQ(server.RequestsTo("/passport/api/auth/login").size(), 1u) << "no second sign-in";
}

TEST_F(ProgramTest, AUrlLaunchWithATokenOpensThePaperScanPageOfItsExamAndCourse) {
  const std::string token = SignedInToken();
  ASSERT_FALSE(token.empty());

  auto launched =
      Start({"zirirez:token=" + token + "&refreshToken=r-1&examID=e-1&courseID=c-math"}, "url.err");
  ASSERT_TRUE(Eventually([&] { return Log().find("page 4 shown") != std::string::npos; }))
      << Log() << ReadText(folder / "url.err");
  // The page being shown does not say which exam it chose; the request for the courses of e-1
  // does.
  EXPECT_TRUE(Eventually([&] { return Requested("/list_courses/e-1"); }))
      << "the paper-scan page chose the launch's exam";
  EXPECT_EQ(Log().find(token), std::string::npos) << "the token is never logged";
  EXPECT_EQ(CommandLine(*launched).find(token), std::string::npos);
  EXPECT_EQ(CommandLine(*launched).find("r-1"), std::string::npos);
}

TEST_F(ProgramTest, ARefusedSignInEndsTheProgramKeepingItsUnsavedBatchInTheTempCache) {
  const std::string token = SignedInToken();
  ASSERT_FALSE(token.empty());
  // The page's platform call after its batch is queued meets a sign-in that is no longer valid.
  server.AddFault(devserver::Fault::Envelope("/mark/api/scanner/exam_page", 8801,
                                             "登录已失效，请重新登录", -1));

  // A separate test program, run in the same environment, so its files also land under
  // folder/DATA.
  Child child(VARNEL_END_CHILD,
              {server.BaseUrl(""),
               "zirirez:token=" + token + "&refreshToken=r-1&examID=e-1&courseID=c-math"},
              Environment(), folder / "end.err");
  ASSERT_TRUE(child.Started());
  const auto status = child.Wait(std::chrono::seconds(120));
  ASSERT_TRUE(status) << ReadText(folder / "end.err");
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "status " << *status << ": " << ReadText(folder / "end.err");
  // The text is the one given to the fault above, so the user is told the platform's own reason.
  EXPECT_NE(ReadText(folder / "end.err").find("提示: 登录已失效，请重新登录"), std::string::npos);

  // Each of the five queued or held sheets is in the temp cache, both pages as PNG.
  std::map<std::string, int> pages;
  ASSERT_TRUE(fs::is_directory(folder / "DATA"));
  for (const auto &entry : fs::recursive_directory_iterator(folder / "DATA")) {
    const std::string file = entry.path().filename().string();
    // Names under six characters are skipped because size() - 6 would wrap around and substr would
    // throw.
    if (entry.path().string().find("/tempcache/") == std::string::npos || file.size() < 6)
      continue;
    // These four bytes open a PNG file, so the content is checked and not just the extension.
    EXPECT_EQ(ReadText(entry.path()).substr(0, 4), "\x89PNG") << file;
    // The last six characters are the page's part of the name: "1001_2.png" counts under "_2.png".
    // Five sheets with two pages make ten files, and any other ending would break the comparison
    // below.
    ++pages[file.substr(file.size() - 6)];
  }
  EXPECT_EQ(pages, (std::map<std::string, int>{{"_1.png", 5}, {"_2.png", 5}}));
}

TEST_F(ProgramTest, AnInstanceKilledOutrightDoesNotKeepTheNextFromStarting) {
  // Both runs write to the same log, so the second start is recognised by a count of 2; searching
  // for the line alone would find the first run's.
  const auto pageShownCount = [this] {
    const std::string log = Log();
    std::size_t count = 0;
    for (std::size_t at = log.find("page 1 shown"); at != std::string::npos;
         at = log.find("page 1 shown", at + 1))
      ++count;
    return count;
  };
  auto first = Start({"?account=13800138000&password=Mobile#2024"}, "first.err");
  ASSERT_TRUE(Eventually([&] { return pageShownCount() == 1; }))
      << Log() << ReadText(folder / "first.err");
  ::kill(first->Pid(), SIGKILL);
  // Waiting makes sure the killed process is gone before the next one starts.
  ASSERT_TRUE(first->Wait(std::chrono::seconds(10)));

  // Its lock and its socket went with it: the next start runs as the first instance.
  auto next = Start({"?account=13800138000&password=Mobile#2024"}, "next.err");
  ASSERT_TRUE(Eventually([&] { return pageShownCount() == 2; }))
      << Log() << ReadText(folder / "next.err");
  // No status within the second means that it has not exited, unlike a second instance, which ends
  // by itself.
  EXPECT_FALSE(next->Wait(std::chrono::seconds(1))) << "the next instance keeps running";
  EXPECT_EQ(ReadText(folder / "next.err").find("已运行"), std::string::npos);
}
