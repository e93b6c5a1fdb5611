// The log upload against the devserver's object store and chat robot.
#include "network_test_support.h"
#include "test_files.h"

#include "applogger.h"
#include "globals.h"
#include "logupload.h"

#include <devserver/ziparchive.h>

#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::tm LocalNoon(int year, int month, int day) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = 12;
  time.tm_isdst = -1;
  return time;
}

std::string DaysAgoName(int days) {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  LogDateMinusDays(today, -days);
  char name[64];
  std::snprintf(name, sizeof name, "varnel.log.%d-%02d-%02d", today.tm_year + 1900,
                today.tm_mon + 1, today.tm_mday);
  return name;
}

TEST(LogDates, TheSixDailyNamesCrossMonthsAndYears) {
  const struct {
    std::tm today;
    std::vector<std::string> names;
  } cases[] = {
      {LocalNoon(2024, 3, 10),
       {"varnel.log.2024-03-09", "varnel.log.2024-03-08", "varnel.log.2024-03-07",
        "varnel.log.2024-03-06", "varnel.log.2024-03-05", "varnel.log.2024-03-04"}},
      {LocalNoon(2024, 3, 2),
       {"varnel.log.2024-03-01", "varnel.log.2024-02-29", "varnel.log.2024-02-28",
        "varnel.log.2024-02-27", "varnel.log.2024-02-26", "varnel.log.2024-02-25"}},
      {LocalNoon(2024, 1, 3),
       {"varnel.log.2024-01-02", "varnel.log.2024-01-01", "varnel.log.2023-12-31",
        "varnel.log.2023-12-30", "varnel.log.2023-12-29", "varnel.log.2023-12-28"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DailyLogNames(c.today), c.names);

  std::tm time = LocalNoon(2024, 12, 31);
  LogDateMinusDays(time, 1);
  EXPECT_EQ(time.tm_year + 1900, 2025);
  EXPECT_EQ(time.tm_mon, 0);
  EXPECT_EQ(time.tm_mday, 1);
}

TEST(LogCopy, CopiesBytesAndIgnoresMissingSources) {
  testfiles::TempFolder folder;
  const std::string source = (folder.path() / "a.log").string();
  const std::string target = (folder.path() / "b.log").string();
  const std::string bytes("line\r\n\0binary\x1a end", 18);
  std::ofstream(source, std::ios::binary) << bytes;
  CopyFileContents(source, target);
  EXPECT_EQ(testfiles::ReadText(target), bytes);
  CopyFileContents((folder.path() / "missing").string(), (folder.path() / "c.log").string());
  CopyFileContents("", target);
  EXPECT_FALSE(fs::exists(folder.path() / "c.log"));
  EXPECT_EQ(testfiles::ReadText(target), bytes);
}

class LogUploadTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    fs::create_directories(Logs());
    g_strRobotWebhook = m_server.BaseUrl("/robot/send?access_token=robot-token-1");
    g_strAreaId = "area-3";
    g_strRegionId = "region-9";
    g_strUserRoles = "XGLYX";
    g_strAccount = ""; // signed in through the URL scheme
    g_strUserName = "张老师";
  }
  void TearDown() override {
    for (std::string *global : {&g_strRobotWebhook, &g_strAreaId, &g_strRegionId, &g_strUserRoles,
                                &g_strAccount, &g_strUserName})
      global->clear();
    PlatformTest::TearDown();
  }

  fs::path Logs() const { return m_folder.path() / "logs"; }
  void WriteLog(const std::string &name, const std::string &text) const {
    testfiles::WriteText(Logs() / name, text);
  }
  // The one stored archive: its key and bytes.
  std::pair<std::string, std::string> StoredArchive() {
    const auto objects = m_server.State().Objects();
    EXPECT_EQ(objects.size(), 1u);
    if (objects.empty())
      return {};
    return {objects.begin()->first, objects.begin()->second};
  }
  bool OnlyLogsLeft(std::set<std::string> names) const {
    std::set<std::string> present;
    for (const auto &entry : fs::directory_iterator(Logs()))
      present.insert(entry.path().filename().string());
    return present == names;
  }

  testfiles::TempFolder m_folder;
  ScopedNetwkServer m_installed{m_client};
};

TEST_F(LogUploadTest, TheLastSevenDaysArePackedInNameOrderPutAndAnnounced) {
  WriteLog("varnel.log", "today's lines\n");
  WriteLog(DaysAgoName(1), "yesterday\n");
  WriteLog(DaysAgoName(3), "three days ago\n");
  WriteLog(DaysAgoName(6), "six days ago\n");
  WriteLog(DaysAgoName(7), "a week ago\n");
  WriteLog("notes.txt", "not a log\n");

  const int result = UploadLogsFrom(Logs(), kLogUploadFiles);
  const auto [key, archive] = StoredArchive();
  ASSERT_GT(result, 0);
  EXPECT_EQ(result, static_cast<int>(archive.size()));

  const auto entries = devserver::ReadZip(archive);
  ASSERT_TRUE(entries);
  const devserver::ZipEntries expected = {{"varnel.log", "today's lines\n"},
                                          {DaysAgoName(6), "six days ago\n"},
                                          {DaysAgoName(3), "three days ago\n"},
                                          {DaysAgoName(1), "yesterday\n"}};
  EXPECT_EQ(*entries, expected);

  char today[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
  // The account is empty after a launch by URL: the name ends with the underscore.
  EXPECT_TRUE(std::regex_match(key, std::regex("tivf-xfd-yaoo/log/" + std::string(today) +
                                               "/varnel_[0-9]{14}_area-3_region-9_XGLYX_\\.zip")))
      << key;

  const Json::Value messages = m_server.State().RobotMessages();
  ASSERT_EQ(messages.size(), 1u);
  std::string env;
  m_client.GetEnvName(env);
  EXPECT_EQ(messages[0]["markdown"]["title"], "网阅日志(Windows端)");
  EXPECT_EQ(messages[0]["markdown"]["text"].asString(),
            "**网阅日志(Windows端)**\n- 运行环境：" + env +
                "\n- 登录名：\n- 用户名：张老师\n- "
                "[点击下载](" +
                m_server.BaseUrl("") + "/" + key + ")\n");

  // The copy and the archive are gone; the logs themselves stay.
  EXPECT_TRUE(OnlyLogsLeft(
      {"varnel.log", DaysAgoName(1), DaysAgoName(3), DaysAgoName(6), DaysAgoName(7), "notes.txt"}));
}

TEST_F(LogUploadTest, TheLoggersOwnFileIsUploadedWithItsSecretsMasked) {
  const std::string marker = "upload check " + std::to_string(::getpid());
  AppLogger::Instance()->Log(kLogInfo, "%s: GET /api/user?access_token=%s", marker.c_str(),
                             "f00dcafe");
  AppLogger::Instance()->Root().getStream(kLogError)
      << marker << R"(: login {"password":"Secret#2024","refreshToken":"r3fr"})";

  ASSERT_GT(UploadLogs(kLogUploadFiles), 0);
  const auto entries = devserver::ReadZip(StoredArchive().second);
  ASSERT_TRUE(entries);
  ASSERT_FALSE(entries->empty());
  EXPECT_EQ(entries->front().first, "varnel.log");
  const std::string &text = entries->front().second;
  EXPECT_NE(text.find(marker + ": GET /api/user?access_token=***"), std::string::npos);
  EXPECT_NE(text.find(marker + R"(: login {"password":"***","refreshToken":"***"})"),
            std::string::npos);
  for (const char *secret : {"f00dcafe", "Secret#2024", "r3fr"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  const fs::path logs = AppLogFilePath().parent_path();
  EXPECT_FALSE(fs::exists(logs / "varnel.log.tmp"));
  EXPECT_FALSE(fs::exists(logs / kLogArchiveName));
}

TEST_F(LogUploadTest, OnlyDailyFilesMakeAnArchiveWithoutTheCurrentLog) {
  WriteLog(DaysAgoName(2), "two days ago\n");
  EXPECT_GT(UploadLogsFrom(Logs(), kLogUploadFiles), 0);
  const auto entries = devserver::ReadZip(StoredArchive().second);
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (devserver::ZipEntries{{DaysAgoName(2), "two days ago\n"}}));
  EXPECT_TRUE(OnlyLogsLeft({DaysAgoName(2)}));
}

TEST_F(LogUploadTest, NoFilesOrNoFlagUploadNothing) {
  WriteLog(DaysAgoName(7), "a week ago\n");
  EXPECT_EQ(UploadLogsFrom(Logs(), kLogUploadFiles), kLogUploadNoFiles);
  WriteLog("varnel.log", "today\n");
  EXPECT_EQ(UploadLogsFrom(Logs(), 0), kLogUploadNoFiles);
  EXPECT_TRUE(m_server.State().Objects().empty());
  EXPECT_EQ(m_server.State().RobotMessages().size(), 0u);
  EXPECT_TRUE(OnlyLogsLeft({"varnel.log", DaysAgoName(7)}));
}

TEST_F(LogUploadTest, ARefusedPutSendsNoNoticeAndLeavesNothingBehind) {
  WriteLog("varnel.log", "today\n");
  PlatformSettings settings = m_client.Settings();
  settings.storage.accessKeySecret = "not-the-secret";
  m_client.UseSettings(settings);
  EXPECT_EQ(UploadLogsFrom(Logs(), kLogUploadFiles), kLogUploadFailed);
  EXPECT_TRUE(m_server.State().Objects().empty());
  EXPECT_EQ(m_server.State().RobotMessages().size(), 0u);
  EXPECT_TRUE(OnlyLogsLeft({"varnel.log"}));
}

TEST_F(LogUploadTest, AnArchiveThatCannotBeMadeIsNotPut) {
  WriteLog("varnel.log", "today\n");
  // No private folder can be made: the temporary folder is a file.
  testfiles::WriteText(m_folder.path() / "tmp", "not a folder");
  const char *savedTemp = std::getenv("TMPDIR");
  const std::optional<std::string> temp =
      savedTemp ? std::optional<std::string>(savedTemp) : std::nullopt;
  ::setenv("TMPDIR", (m_folder.path() / "tmp").c_str(), 1);
  EXPECT_EQ(UploadLogsFrom(Logs(), kLogUploadFiles), kLogUploadFailed);
  temp ? ::setenv("TMPDIR", temp->c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_TRUE(m_server.State().Objects().empty());
  EXPECT_EQ(m_server.State().RobotMessages().size(), 0u);
  EXPECT_TRUE(OnlyLogsLeft({"varnel.log"}));
}

TEST_F(LogUploadTest, PlantedLinksAreNeitherReadThroughNorWrittenThrough) {
  const fs::path elsewhere = m_folder.path() / "elsewhere";
  fs::create_directories(elsewhere);
  testfiles::WriteText(elsewhere / "secret", "another user's secret\n");
  testfiles::WriteText(elsewhere / "victim", "must stay\n");
  fs::create_symlink(elsewhere / "secret", Logs() / "varnel.log");
  fs::create_symlink(elsewhere / "secret", Logs() / DaysAgoName(1));
  ASSERT_EQ(::mkfifo((Logs() / DaysAgoName(3)).c_str(), 0600), 0);
  fs::create_symlink(elsewhere / "victim", Logs() / "varnel.log.tmp");
  fs::create_symlink(elsewhere / "victim", Logs() / kLogArchiveName);
  WriteLog(DaysAgoName(2), "two days ago\n");

  EXPECT_GT(UploadLogsFrom(Logs(), kLogUploadFiles), 0);
  const auto entries = devserver::ReadZip(StoredArchive().second);
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (devserver::ZipEntries{{DaysAgoName(2), "two days ago\n"}}));
  EXPECT_EQ(testfiles::ReadText(elsewhere / "victim"), "must stay\n");
  EXPECT_EQ(testfiles::ReadText(elsewhere / "secret"), "another user's secret\n");
}

TEST_F(LogUploadTest, TheBucketIsASetting) {
  WriteLog("varnel.log", "today\n");
  PlatformSettings settings = m_client.Settings();
  settings.storage.logBucket = "varn-dev";
  m_client.UseSettings(settings);
  EXPECT_GT(UploadLogsFrom(Logs(), kLogUploadFiles), 0);
  EXPECT_EQ(StoredArchive().first.rfind("varn-dev/log/", 0), 0u);
}

} // namespace
