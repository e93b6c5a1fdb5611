#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <log4cpp/Category.hh>
#include <log4cpp/DailyRollingFileAppender.hh>

#include "applogger.h"
#include "globals.h"
#include "shell_test_support.h"

namespace fs = std::filesystem;
using shelltest::ReadLines;
using shelltest::TempFolder;

namespace {

class AppLoggerTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(Logs()); }
  fs::path Logs() const { return m_folder.path() / "logs"; }
  fs::path LogFile() const { return Logs() / "varnel.log"; }

  static void ForceRollOver() {
    auto *appender = dynamic_cast<log4cpp::DailyRollingFileAppender *>(
        log4cpp::Category::getRoot().getAppender(kAppLogAppenderName));
    ASSERT_NE(appender, nullptr);
    appender->rollOver();
  }

  // The daily file name of the day `daysAgo` days before today.
  static std::string DailyName(int daysAgo) {
    const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(daysAgo) * 86400;
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    std::snprintf(name, sizeof name, "varnel.log.%d-%02d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday);
    return name;
  }

  void CreateFileDaysOld(const std::string &name, int days) const {
    std::ofstream(Logs() / name) << "old\n";
    fs::last_write_time(Logs() / name,
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
  }

private:
  TempFolder m_folder;
};

} // namespace

TEST_F(AppLoggerTest, LinesFollowThePatternInBothForms) {
  {
    AppLogger logger(LogFile());
    logger.Log(kLogWarn, "saved %d pages of %s", 3, "exam");
    logger.Root().getStream(kLogError) << "upload failed: " << 7;
    logger.Log(kLogInfo, "recog_attach ticks = %u ms", 12u);
  }
  const auto lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 3u);
  // Date, [thread][priority], the root category's empty name, the empty context, message.
  const std::string head = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[[^\]]+\])";
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(head + R"(\[WARN\]  : saved 3 pages of exam$)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(head + R"(\[ERROR\]  : upload failed: 7$)")))
      << lines[1];
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(head + R"(\[INFO\]  : recog_attach ticks = 12 ms$)")))
      << lines[2];
}

TEST_F(AppLoggerTest, SecretsNeverReachTheFile) {
  {
    AppLogger logger(LogFile());
    logger.Log(kLogInfo, "GET /api/user?access_token=%s&page=1", "f00dcafe");
    logger.Root().getStream(kLogError) << R"(login reply {"token":"t0k3n","refreshToken":"r3fr"})";
  }
  const std::string text = shelltest::ReadText(LogFile());
  EXPECT_EQ(text.find("f00dcafe"), std::string::npos);
  EXPECT_EQ(text.find("t0k3n"), std::string::npos);
  EXPECT_EQ(text.find("r3fr"), std::string::npos);
  EXPECT_NE(text.find("access_token=***&page=1"), std::string::npos);
  EXPECT_NE(text.find(R"("refreshToken":"***")"), std::string::npos);
}

TEST_F(AppLoggerTest, RestartOnTheSameDayAppends) {
  {
    AppLogger first(LogFile());
    first.Log(kLogInfo, "one");
  }
  {
    AppLogger second(LogFile());
    second.Log(kLogInfo, "two");
  }
  const auto lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(": one"));
  EXPECT_TRUE(lines[1].ends_with(": two"));
}

TEST_F(AppLoggerTest, RollOverKeepsTheDayUnderItsDateAndDropsFilesOlderThan30Days) {
  CreateFileDaysOld("varnel.log.2000-01-01", 40);
  CreateFileDaysOld(DailyName(10), 10);
  CreateFileDaysOld("notes.txt", 40);
  {
    AppLogger logger(LogFile());
    logger.Log(kLogInfo, "before midnight");
    ForceRollOver();
    logger.Log(kLogInfo, "after midnight");
  }
  const auto rolled = ReadLines(Logs() / DailyName(0));
  ASSERT_EQ(rolled.size(), 1u);
  EXPECT_TRUE(rolled[0].ends_with(": before midnight"));
  const auto current = ReadLines(LogFile());
  ASSERT_EQ(current.size(), 1u);
  EXPECT_TRUE(current[0].ends_with(": after midnight"));

  EXPECT_FALSE(fs::exists(Logs() / "varnel.log.2000-01-01"));
  EXPECT_TRUE(fs::exists(Logs() / DailyName(10)));
  EXPECT_TRUE(fs::exists(Logs() / "notes.txt"));
}

TEST(AppLoggerInstance, TwoThreadsLoggingFirstAtOnceCreateOneAppender) {
  TempFolder folder;
  const fs::path child = shelltest::CopyChild(folder.path());
  const int status = shelltest::RunChild(child, "log-race");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "more than one appender";

  const auto lines = ReadLines(child.parent_path() / "logs" / "varnel.log");
  ASSERT_EQ(lines.size(), 2u);
  int thread1 = 0, thread2 = 0;
  for (const std::string &line : lines) {
    thread1 += line.ends_with("first line of thread 1");
    thread2 += line.ends_with("first line of thread 2");
  }
  EXPECT_EQ(thread1, 1);
  EXPECT_EQ(thread2, 1);
}

TEST(AppLoggerInstance, ARunThatNeverLogsCreatesNoLogsFolder) {
  TempFolder folder;
  const fs::path child = shelltest::CopyChild(folder.path());
  const int status = shelltest::RunChild(child, "no-log");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(child.parent_path() / "logs"));
}
