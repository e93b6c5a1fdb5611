// The scanner vendor's driver: which installed versions are too old, where its installer
// comes from, and fetching and starting it. The installer is only fetched from a configured
// https address and only started when its SHA-256 matches the configured one; the
// environment wins over the ini file:
//   VARNEL_DRIVER_URL    or [Driver] InstallerUrl     https address of the installer
//   VARNEL_DRIVER_SHA256 or [Driver] InstallerSha256  its SHA-256 in hexadecimal
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

inline constexpr char kDriverUrlEnvironment[] = "VARNEL_DRIVER_URL";
inline constexpr char kDriverShaEnvironment[] = "VARNEL_DRIVER_SHA256";
// The installer's file name, as the vendor publishes it.
inline constexpr char kDriverInstallerName[] = "HuaGoScan_App_Setup_4.52.10100.24017.exe";

// Older than 4.52: fewer than two parts, a major version below 4, or 4 with a minor below 52.
bool IsVendorDriverOld(const std::string &version);

struct VendorDriverSource {
  std::string url;
  std::string sha256;  // lowercase hexadecimal
  std::string problem; // why it cannot be used; empty when configured

  bool Configured() const { return problem.empty(); }
};
VendorDriverSource ReadVendorDriverSource();

// Process-wide: the operator declined the upgrade in this run; a notice or download runs.
struct VendorDriverFlags {
  std::atomic<bool> declined{false};
  std::atomic<bool> busy{false};
};
VendorDriverFlags &DriverNoticeFlags();

// Downloads the installer into the folder, checks its SHA-256, calls `downloaded` and runs
// it, waiting for it to end: its exit code, or negative (not configured -1, download or
// write failure, -13 for a digest that does not match; nothing is started then). `downloaded`
// is called on every path once the download has ended.
int FetchAndRunDriverInstaller(const VendorDriverSource &source,
                               const std::filesystem::path &folder,
                               const std::function<void()> &downloaded);
