/*
 * Finds the chat robot's address and token, checks them and joins them into one request address.
 * Control runs through a chain of early returns: the first check that fails gives an empty address
 * and a problem text that names the setting but never quotes its value.
 */
#include "robotwebhook.h"

#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string FromEnvironmentOrIni(const char *variable, const char *key,
                                 const std::filesystem::path &iniFile) {
  const char *value = std::getenv(variable);
  // A variable set to an empty text counts as unset, so the ini file is still asked.
  if (value != nullptr && value[0] != '\0')
    return value;
  return ReadIniSetting("Robot", key, iniFile);
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

bool IsHttpsAddress(const std::string &address) {
  constexpr std::string_view kScheme = "https://";
  // White space or a '#' is refused; after a '#' the appended token would land in the fragment,
  // which is not sent to the server.
  return address.size() > kScheme.size() && address.compare(0, kScheme.size(), kScheme) == 0 &&
         address.find_first_of(" \t\r\n#") == std::string::npos;
}

} // namespace

RobotWebhook ReadRobotWebhook() { return ReadRobotWebhook(IniFilePath()); }

RobotWebhook ReadRobotWebhook(const std::filesystem::path &iniFile) {
  const std::string address = FromEnvironmentOrIni(kRobotWebhookEnvironment, "Webhook", iniFile);
  const std::string token = FromEnvironmentOrIni(kRobotTokenEnvironment, "AccessToken", iniFile);
  if (address.empty())
    return {{}, "chat robot webhook not configured ([Robot] Webhook or VARNEL_ROBOT_WEBHOOK)"};
  if (!IsHttpsAddress(address))
    return {{}, "chat robot webhook is not an https address"};
  if (token.empty())
    return {{},
            "chat robot access token not configured ([Robot] AccessToken or "
            "VARNEL_ROBOT_TOKEN)"};
  if (!std::all_of(token.begin(), token.end(), IsTokenChar))
    return {{}, "chat robot access token holds characters a token cannot have"};
  const char separator = address.find('?') == std::string::npos ? '?' : '&';
  return {address + separator + "access_token=" + token, {}};
}
