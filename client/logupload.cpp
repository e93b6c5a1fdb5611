#include "logupload.h"

#include "applogger.h"
#include "globals.h"
#include "netwkserver.h"
#include "texthelpers.h"
#include "ziparchive.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr char kCurrentLogName[] = "varnel.log";
constexpr char kCurrentLogCopy[] = "varnel.log.tmp";
constexpr int kDailyFilesTaken = 6;

bool IsFile(const fs::path &path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

void Remove(const fs::path &path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void PostNotice(const std::string &downloadUrl) {
  if (g_strRobotWebhook.empty()) {
    AppLogger::Instance()->Log(kLogWarn, "log upload: no robot webhook configured, no notice");
    return;
  }
  std::string env;
  g_NetwkServer->GetEnvName(env);
  g_NetwkServer->PostRobotMessage(g_strRobotWebhook.c_str(), kLogNoticeTitle,
                                  LogNoticeText(env, g_strAccount, g_strUserName, downloadUrl));
}

} // namespace

void LogDateMinusDays(std::tm &time, int days) {
  std::time_t moment = std::mktime(&time);
  moment += static_cast<std::time_t>(days) * 86400;
  localtime_r(&moment, &time);
}

void CopyFileContents(const std::string &source, const std::string &target) {
  if (source.empty() || target.empty())
    return;
  std::ifstream in(source, std::ios::binary);
  if (!in)
    return;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

std::vector<std::string> DailyLogNames(std::tm today) {
  std::vector<std::string> names;
  for (int day = 0; day < kDailyFilesTaken; ++day) {
    LogDateMinusDays(today, -1);
    names.push_back(FormatText("varnel.log.%d-%02d-%02d", today.tm_year + 1900, today.tm_mon + 1,
                               today.tm_mday));
  }
  return names;
}

std::string LogObjectName(const std::tm &now, const std::string &areaId,
                          const std::string &regionId, const std::string &roles,
                          const std::string &account) {
  return FormatText("varnel_%04d%02d%02d%02d%02d%02d_%s_%s_%s_%s", now.tm_year + 1900,
                    now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
                    areaId.c_str(), regionId.c_str(), roles.c_str(), account.c_str());
}

std::string LogNoticeText(const std::string &env, const std::string &account,
                          const std::string &userName, const std::string &downloadUrl) {
  return "**网阅日志(Windows端)**\n- 运行环境：" + env + "\n- 登录名：" + account + "\n- 用户名：" +
         userName + "\n- [点击下载](" + downloadUrl + ")\n";
}

int UploadLogs(int flags) { return UploadLogsFrom(AppLogFilePath().parent_path(), flags); }

int UploadLogsFrom(const fs::path &logsFolder, int flags) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string objectName =
      LogObjectName(local, g_strAreaId, g_strRegionId, g_strUserRoles, g_strAccount);
  const fs::path archive = logsFolder / kLogArchiveName;

  ZipFileList files;
  fs::path copy;
  if (flags & kLogUploadFiles) {
    // The logger keeps writing the live file: pack a copy of it as it is now.
    if (IsFile(logsFolder / kCurrentLogName)) {
      copy = logsFolder / kCurrentLogCopy;
      CopyFileContents((logsFolder / kCurrentLogName).string(), copy.string());
      files.emplace_back(kCurrentLogName, copy);
    }
    for (const std::string &name : DailyLogNames(local))
      if (IsFile(logsFolder / name))
        files.emplace_back(name, logsFolder / name);
  }
  if (files.empty())
    return kLogUploadNoFiles;

  std::sort(files.begin(), files.end());
  const bool whole = WriteZipFile(archive, files);
  if (!copy.empty())
    Remove(copy);

  int result = kLogUploadFailed;
  if (!whole) {
    AppLogger::Instance()->Log(kLogError, "log upload: the archive %s cannot be written",
                               archive.c_str());
  } else {
    std::string downloadUrl;
    const int put =
        g_NetwkServer->PutLogFile(archive.string(), g_NetwkServer->Settings().storage.logBucket,
                                  downloadUrl, kLogFolder, objectName);
    if (put < 0) {
      AppLogger::Instance()->Log(kLogError, "log upload: the put failed (%d)", put);
    } else {
      result = put;
      PostNotice(downloadUrl);
    }
  }
  Remove(archive);
  return result;
}
