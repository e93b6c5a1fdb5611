// A devserver for page tests with the page's platform client signed in to it and installed
// as the one the pages use; tests of pages that talk to the platform hold one.
#pragma once

#include <globals.h>
#include <network/netwkserver.h>
#include <network_test_support.h>

#include <devserver/devserver.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace pagetest {

// A fixture row from its members.
inline Json::Value Row(std::initializer_list<std::pair<const char *, Json::Value>> fields) {
  Json::Value row(Json::objectValue);
  for (const auto &[key, value] : fields)
    row[key] = value;
  return row;
}

class SignedInPlatform {
public:
  // Starts the server with the fixture; `adjust` may change the client's settings.
  void Start(const Json::Value &fixture,
             const std::function<void(PlatformSettings &)> &adjust = nullptr) {
    server.Start(fixture);
    PlatformSettings settings = SettingsFor(server);
    if (adjust)
      adjust(settings);
    client.UseSettings(settings);
    net::SetTransportOptions(settings.transport);
  }
  // Signs the account in (its area id into g_strAreaId, its roles into g_strUserRoles).
  void SignIn(const char *account, const char *password) {
    std::string error, name, area;
    ASSERT_EQ(client.Login(error, name, g_strUserRoles, g_strRegionId, area, account, password),
              200)
        << error;
    g_strAreaId = area;
    m_installed.emplace(client);
  }
  // Before the page test's own tear-down: the client signs off the server.
  void Stop() {
    m_installed.reset();
    client.StopRefreshThread();
    net::SetTransportOptions({});
    for (std::string *global : {&g_strAreaId, &g_strRegionId, &g_strUserRoles})
      global->clear();
  }

  devserver::DevServer server;
  NetwkServer client;

private:
  std::optional<ScopedNetwkServer> m_installed;
};

} // namespace pagetest
