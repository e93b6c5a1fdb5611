// The log upload of the settings page: the client's log files of the last seven days (regular
// files only, never read through a link) are packed into one zip archive in a fresh folder
// only the user can enter, put into object storage under a name
// that tells the time and the user, announced to the chat robot with a download link, and
// the archive is deleted again.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr int kLogUploadNoFiles = -1;
// The archive could not be made whole, or the store refused it: nothing was announced.
inline constexpr int kLogUploadFailed = -2;
inline constexpr int kLogUploadFiles = 1; // the flag that asks for the log files

inline constexpr char kLogArchiveName[] = "varnel-windows-pc.zip";
inline constexpr char kLogNoticeTitle[] = "网阅日志(Windows端)";

// Packs, puts and announces the logs of the logger's folder: the bytes put, or
// kLogUploadNoFiles, or kLogUploadFailed.
int UploadLogs(int flags);
// The same for the log files in this folder.
int UploadLogsFrom(const std::filesystem::path &logsFolder, int flags);

// Shifts a local broken-down time by whole days (negative: back), in place.
void LogDateMinusDays(std::tm &time, int days);
// Copies a regular file byte for byte into a new file (0600): false when a name is empty,
// the source is a link or no regular file or cannot be read, or the target exists already.
bool CopyFileContents(const std::string &source, const std::string &target);

// The daily files of the six days before the day, yesterday first: "varnel.log.YYYY-MM-DD".
std::vector<std::string> DailyLogNames(std::tm today);
// "varnel_YYYYMMDDhhmmss_area_region_roles_account".
std::string LogObjectName(const std::tm &now, const std::string &areaId,
                          const std::string &regionId, const std::string &roles,
                          const std::string &account);
// The robot notice's markdown.
std::string LogNoticeText(const std::string &env, const std::string &account,
                          const std::string &userName, const std::string &downloadUrl);
