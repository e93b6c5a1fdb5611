/*
 * Decides whether an installed scanner driver is too old, and fetches and runs an installer for a
 * newer one. The address and the expected SHA-256 come from the environment or the settings and
 * are checked for form before use. The download is compared with that digest in memory, and only
 * matching bytes are written to the folder and started. Failures come back as negative codes and
 * most are logged.
 */
#include <content/result/vendordriver.h>

#include <applogger.h>
#include <content/result/pagefiles.h>
#include <settings.h>

#include <net/crypto.h>

#include <win/desktop.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kNotConfigured = -1;
constexpr int kDigestMismatch = -13;

// The leading number of a version part; -1 when it has none.
long PartNumber(const std::string &part) {
  if (part.empty() || !std::isdigit(static_cast<unsigned char>(part[0])))
    return -1;
  // Reading stops at the first character that is not a digit, so "52b" counts as 52.
  return std::strtol(part.c_str(), nullptr, 10);
}

// A variable that is set but empty counts as unset, and the settings file decides.
std::string FromEnvironmentOr(const char *variable, const char *key) {
  if (const char *value = std::getenv(variable); value && *value)
    return value;
  return ReadIniSetting("Driver", key);
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

} // namespace

// Old means below 4.52, compared as numbers: "4.9" is old because 9 < 52, while "4.52.1" and "5.0"
// are not. A version without a dot, or with a part that has no number, counts as old as well.
bool IsVendorDriverOld(const std::string &version) {
  const std::size_t dot = version.find('.');
  if (dot == std::string::npos)
    return true;
  const long major = PartNumber(version.substr(0, dot));
  const std::string rest = version.substr(dot + 1);
  const long minor = PartNumber(rest.substr(0, rest.find('.')));
  return major < 4 || (major == 4 && minor < 52);
}

VendorDriverSource ReadVendorDriverSource() {
  VendorDriverSource source;
  source.url = FromEnvironmentOr(kDriverUrlEnvironment, "InstallerUrl");
  // Lowercased because the digest is later compared as text and the check below accepts only
  // lowercase hex digits.
  source.sha256 = Lowercase(FromEnvironmentOr(kDriverShaEnvironment, "InstallerSha256"));
  // The checks form a chain, so only the first problem found is reported.
  if (source.url.empty())
    source.problem = "no installer address is configured";
  else if (source.url.rfind("https://", 0) != 0 && source.url.rfind("http://", 0) != 0)
    source.problem = "the installer address is not http(s)";
  else if (source.sha256.size() != 64 ||
           source.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    source.problem = "no valid SHA-256 of the installer is configured";
  return source;
}

VendorDriverFlags &DriverNoticeFlags() {
  static VendorDriverFlags flags;
  return flags;
}

// The callback runs once whether the download is skipped, fails or succeeds, and before the
// installer starts, so a caller can end its download notice there. Once the installer has run, its
// exit code is the result.
int FetchAndRunDriverInstaller(const VendorDriverSource &source, const fs::path &folder,
                               const std::function<void()> &downloaded) {
  if (!source.Configured()) {
    AppLogger::Instance()->Log(kLogError, "driver upgrade skipped: %s", source.problem.c_str());
    downloaded();
    return kNotConfigured;
  }
  // The transport refuses anything but verified https (plain http to loopback in tests).
  const DownloadResult download = DownloadBytes(source.url);
  downloaded();
  if (download.result < 0) {
    AppLogger::Instance()->Log(kLogError, "driver download failed: %d", download.result);
    return download.result;
  }
  const std::string bytes(download.bytes.begin(), download.bytes.end());
  // Compared before anything is written, so an installer with another digest does not reach the
  // disk.
  if (net::Sha256Hex(bytes) != source.sha256) {
    AppLogger::Instance()->Log(kLogError, "driver installer refused: its SHA-256 differs");
    return kDigestMismatch;
  }
  const fs::path installer = folder / kDriverInstallerName;
  if (const int written = WritePageFile(installer.string(), bytes.data(), bytes.size());
      written < 0)
    return written;
  // A failure here is not reported by itself; if the file cannot be run because of it, the start
  // below fails and is logged.
  std::error_code ignored;
  fs::permissions(installer, fs::perms::owner_all, fs::perm_options::replace, ignored);
  ProcessRequest request;
  request.argv = {installer.string()};
  // Blocks the calling thread until the installer ends, since its exit code is returned.
  request.wait = true;
  const ProcessOutcome outcome = StartProcess(request);
  if (!outcome.started) {
    AppLogger::Instance()->Log(kLogError, "driver installer did not start: %u", outcome.error);
    // An error of 0 becomes -1, so a failed start cannot be mistaken for exit code 0; an error of
    // 2 gives -2.
    return -static_cast<int>(outcome.error != 0 ? outcome.error : 1);
  }
  return outcome.exitCode;
}
