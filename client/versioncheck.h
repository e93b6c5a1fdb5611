// The version check and the update: asks the update service for a newer client, offers it,
// downloads the package from the configured update host only, unpacks it into a private
// temporary folder, starts the copy of the updater shipped beside the client there and
// ends the client.
#pragma once

#include <win/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class MemoryZipReader;

inline constexpr char kVersionCaption[] = "版本提示";
inline constexpr char kUpToDateText[] = "你目前版本为最新版本!";
inline constexpr char kVersionCheckFailedText[] = "检查新版本失败，请稍后重试。";
inline constexpr char kForcedUpdateText[] = "有新版本需要升级，请升级后重新登录,请升级？";
inline constexpr char kOptionalUpdateText[] = "有新版本可以升级,是否升级？";
inline constexpr char kDownloadingText[] = "正在下载程序，请稍等...";
inline constexpr char kDownloadFailedCaption[] = "提示";
inline constexpr char kUpdateDownloadFailedText[] = "更新包下载失败";
inline constexpr char kUpdateHostRefusedText[] = "更新包地址不是配置的更新服务器，已拒绝下载。";
inline constexpr char kUpdatePackageTooLargeText[] = "更新包解压后过大或文件过多，已拒绝安装。";
inline constexpr char kUpdaterName[] = "update.exe";

// The version check of the sign-in dialog (verbose 0: silent when up to date, refusing a
// forced update ends the program) and of the settings page (verbose 1: says when up to
// date or when the check failed, refusing changes nothing). 0, or the failed request's
// negative result. Once an update is accepted it does not return: the update ends the
// program.
int RunVersionCheck(int bVerbose);

// True for an https address on the update service's scheme, host and port.
bool IsUpdateHostUrl(const std::string &url, const std::string &updateService);

// What an update package may unpack to, whatever it claims.
struct UpdateLimits {
  std::size_t maxBytes = std::size_t{1} << 30; // all entries inflated together
  std::size_t maxEntries = 4096;
};

// Where an update goes.
struct UpdatePlaces {
  std::string programFolder;      // holds the updater; without a final '/'
  std::filesystem::path tempRoot; // the private update folder is made in it
  UpdateLimits limits;
};

struct UpdateOutcome {
  bool downloaded = false;
  std::filesystem::path folder;         // the private update folder, empty when none was made
  std::string installerName;            // the last written entry ending in ".exe"
  std::vector<std::string> updaterArgv; // what was started, empty when nothing was
};

// Downloads the package, unpacks it and starts the updater; shows the download failure and
// the refusal of a package beyond the limits (then nothing is left and nothing started).
// Returns instead of ending the process.
UpdateOutcome InstallUpdate(const std::string &url, const UpdatePlaces &places);

struct UnpackedPackage {
  std::string installerName; // the last written entry ending in ".exe"; empty when none
  bool refused = false;      // beyond the limits: unpacking stopped there
};

// Writes every entry of the package into the folder until one cannot be read; an entry
// whose name leaves the folder, or names a sub-folder, is not written. Stops, refused, at
// the entry that takes the package beyond the limits. Nothing when the package is no zip
// archive.
std::optional<UnpackedPackage> ExtractUpdatePackage(MemoryZipReader &package,
                                                    const std::filesystem::path &folder,
                                                    const UpdateLimits &limits = {});

// The updater's arguments: the program folder, the client's process id, the installer.
std::vector<std::string> UpdaterArguments(const std::filesystem::path &updater,
                                          const std::string &programFolder, DWORD processId,
                                          const std::string &installerName);

// The download thread's body: InstallUpdate beside this program, then the end of the
// process.
void DownloadUpdate(std::string url);
