/*
 * Fills one PlatformSettings from the ini file, where four values give way to a non-empty
 * environment variable. The read reports no errors of its own: an absent entry takes the default
 * given beside its key, mostly empty text, so a caller learns of a gap from the empty member or
 * from Configured(). Nothing is kept between calls, and a new call reads the file again.
 */
#include "platformsettings.h"

#include "settings.h"

#include <win/ini_file.h>

#include <cstdlib>
#include <sstream>

namespace {

// A variable set to empty text counts as unset, so it cannot blank out the ini value.
std::string FromEnvironmentOr(const char *variable, std::string fallback) {
  const char *value = std::getenv(variable);
  if (value != nullptr && value[0] != '\0')
    return value;
  return fallback;
}

std::string Trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t");
  // Without this return, text of blanks alone would reach substr with npos as its start, which
  // throws.
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

ServerSet ReadServerSet(const std::string &section, const std::filesystem::path &iniFile) {
  auto read = [&](const char *key) { return win::ReadIniString(section, key, "", iniFile); };
  return {read("Login1"), read("Login2"), read("Affair"), read("Exam")};
}

std::string WithoutFinalSlash(std::string address) {
  // Strips repeated slashes too, so "host//" becomes "host" and a path that starts with "/" can
  // follow.
  while (!address.empty() && address.back() == '/')
    address.pop_back();
  return address;
}

} // namespace

PlatformSettings ReadPlatformSettings() { return ReadPlatformSettings(IniFilePath()); }

PlatformSettings ReadPlatformSettings(const std::filesystem::path &iniFile) {
  PlatformSettings settings;
  settings.production = ReadServerSet("Server", iniFile);
  std::istringstream words(win::ReadIniString("Server", "Environments", "", iniFile));
  // "pre, hw,,pre" gives the sections Server.pre and Server.hw: blanks go, empty words are
  // skipped, and a repeat overwrites its own entry.
  for (std::string word; std::getline(words, word, ',');) {
    word = Trimmed(word);
    if (!word.empty())
      settings.environments[word] = ReadServerSet("Server." + word, iniFile);
  }
  settings.apiDomain = win::ReadIniString("Server", "ApiDomain", "", iniFile);
  settings.passwordKey = FromEnvironmentOr(
      kPasswordKeyEnvironment, win::ReadIniString("Server", "PasswordKey", "", iniFile));
  settings.updateService = WithoutFinalSlash(win::ReadIniString("Server", "Update", "", iniFile));
  settings.storage.endpoint =
      WithoutFinalSlash(win::ReadIniString("Storage", "Endpoint", "", iniFile));
  settings.storage.accessKeyId = win::ReadIniString("Storage", "AccessKeyId", "", iniFile);
  settings.storage.accessKeySecret = FromEnvironmentOr(
      kStorageSecretEnvironment, win::ReadIniString("Storage", "AccessKeySecret", "", iniFile));
  settings.storage.logBucket = win::ReadIniString("Storage", "LogBucket", kLogBucket, iniFile);
  settings.transport.caFile =
      FromEnvironmentOr(kCaFileEnvironment, win::ReadIniString("Network", "CaFile", "", iniFile));
  // Only the exact text "1" turns this on; "true" leaves it off.
  settings.transport.allowLoopbackHttp =
      FromEnvironmentOr(kAllowLoopbackHttpEnvironment,
                        win::ReadIniString("Network", "AllowLoopbackHttp", "0", iniFile)) == "1";
  settings.transport.connectTimeoutSeconds =
      win::ReadIniInt("Network", "ConnectTimeout", 15, iniFile);
  settings.transport.stallTimeoutSeconds = win::ReadIniInt("Network", "StallTimeout", 60, iniFile);
  settings.transport.callTimeoutSeconds = win::ReadIniInt("Network", "CallTimeout", 300, iniFile);
  // Zero or less keeps the transport's own cap. The cast comes before the shift, since 2048 << 20
  // would overflow a 32-bit int.
  const int replyMegabytes = win::ReadIniInt("Network", "MaxReplyMegabytes", 256, iniFile);
  if (replyMegabytes > 0)
    settings.transport.maxReplyBytes = static_cast<std::size_t>(replyMegabytes) << 20;
  return settings;
}
