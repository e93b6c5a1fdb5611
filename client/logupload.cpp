/*
 * Collects the live log and the daily logs, packs them and sends the archive to storage, then
 * tells the chat robot where to get it. UploadLogsFrom drives the steps in a fixed order: copy
 * into a private folder, zip, put, notify. The object name and notice take the user's details from
 * globals, and g_NetwkServer does the network work, so it must be set before an upload. A failure
 * up to the put ends the run before any notice.
 */
#include "logupload.h"

#include "applogger.h"
#include "filehelpers.h"
#include "globals.h"
#include "netwkserver.h"
#include "texthelpers.h"
#include "ziparchive.h"

#include <win/file_ops.h>
#include <win/folders.h>
#include <win/last_error.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr char kCurrentLogName[] = "varnel.log";
// Six past days and the live file together cover seven days.
constexpr int kDailyFilesTaken = 6;

// The folder and everything in it go when the object goes.
struct RemovedWhenDone {
  // Must be built only for a folder this code made itself, since the whole tree is deleted. Errors
  // are ignored because a destructor has no way to report them.
  fs::path folder;
  ~RemovedWhenDone() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void PostNotice(const std::string &downloadUrl) {
  // Without a webhook the upload still counts as done; only the notice is left out.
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
  // Goes through seconds since the epoch so that month and year ends work out: noon on 1 March
  // 2023 with -1 gives 28 February. The sign of days sets the direction, so going back needs a
  // negative number.
  std::time_t moment = std::mktime(&time);
  moment += static_cast<std::time_t>(days) * 86400;
  localtime_r(&moment, &time);
}

bool CopyFileContents(const std::string &source, const std::string &target) {
  return !source.empty() && !target.empty() &&
         win::CopyRegularFile(source, target) == ERROR_SUCCESS;
}

std::vector<std::string> DailyLogNames(std::tm today) {
  std::vector<std::string> names;
  for (int day = 0; day < kDailyFilesTaken; ++day) {
    // The shift adds up in this function's own copy of the date, so the first name is yesterday's
    // and the caller's time stays as it was.
    LogDateMinusDays(today, -1);
    names.push_back(FormatText("varnel.log.%d-%02d-%02d", today.tm_year + 1900, today.tm_mon + 1,
                               today.tm_mday));
  }
  return names;
}

std::string LogObjectName(const std::tm &now, const std::string &areaId,
                          const std::string &regionId, const std::string &roles,
                          const std::string &account) {
  // For 5 March 2024 at 07:08:09, with "1", "2", "3" and "bob", this gives
  // "varnel_20240305070809_1_2_3_bob".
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
  if (!(flags & kLogUploadFiles))
    return kLogUploadNoFiles;

  // The copies and the archive are made in a fresh folder only this user can enter, so that
  // nothing planted beside the logs is read through or written over.
  const std::optional<fs::path> work = MakePrivateFolder(win::TempFolder());
  if (!work) {
    AppLogger::Instance()->Log(kLogError, "log upload: no private folder in %s",
                               win::TempFolder().c_str());
    return kLogUploadFailed;
  }
  // From here on each return deletes the copies and the archive, so the put has to be finished
  // before this function ends.
  const RemovedWhenDone removed{*work};
  std::vector<std::string> names = DailyLogNames(local);
  // The logger keeps writing the live file: a copy of it as it is now is packed.
  names.insert(names.begin(), kCurrentLogName);
  ZipFileList files;
  for (const std::string &name : names)
    if (CopyFileContents((logsFolder / name).string(), (*work / name).string()))
      files.emplace_back(name, *work / name);
  if (files.empty())
    return kLogUploadNoFiles;

  std::sort(files.begin(), files.end());
  const fs::path archive = *work / kLogArchiveName;
  if (!WriteZipFile(archive, files)) {
    AppLogger::Instance()->Log(kLogError, "log upload: the archive %s cannot be written",
                               archive.c_str());
    return kLogUploadFailed;
  }
  std::string downloadUrl;
  const int put =
      g_NetwkServer->PutLogFile(archive.string(), g_NetwkServer->Settings().storage.logBucket,
                                downloadUrl, kLogFolder, objectName);
  if (put < 0) {
    AppLogger::Instance()->Log(kLogError, "log upload: the put failed (%d)", put);
    return kLogUploadFailed;
  }
  // Comes after the put because the link is filled in by it. The notice has no effect on the
  // result.
  PostNotice(downloadUrl);
  return put;
}
