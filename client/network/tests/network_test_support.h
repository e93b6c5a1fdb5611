// A devserver seeded with a small platform, and a NetwkServer pointed at it.
#pragma once

#include "netwkserver.h"

#include <devserver/devserver.h>
#include <devserver/state.h>

#include <win/providers.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

// A private settings folder for one test (XDG_CONFIG_HOME), the previous one restored after.
class ScopedConfigHome {
public:
  // The process id and test name keep the folders of test programs running side by side apart. It
  // must be constructed while a test is running, since GoogleTest has no current test info outside
  // one.
  explicit ScopedConfigHome(const std::string &prefix)
      : m_path(std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(m_path);
    // The value is copied before setenv runs, because that call may invalidate the pointer getenv
    // returned.
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
      m_old = old;
    ::setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
  }
  ~ScopedConfigHome() {
    // A variable that was unset before is removed again, not left behind as an empty string.
    if (m_old)
      ::setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  // A copy would restore the variable and delete the folder a second time.
  ScopedConfigHome(const ScopedConfigHome &) = delete;
  ScopedConfigHome &operator=(const ScopedConfigHome &) = delete;

private:
  std::filesystem::path m_path;
  std::optional<std::string> m_old;
};

// TestFixture gives this to the server and SettingsFor gives it to the client, so both sides agree
// on it. The storage key pair below is shared the same way.
inline constexpr char kTestPasswordKey[] = "Tq6aWj2Nr6Ao7Ku4";
// The .invalid top-level domain is reserved and does not resolve, so a request sent there by
// mistake reaches no real host.
inline constexpr char kTestApiDomain[] = "exam.invalid";
inline constexpr char kTestStorageKeyId[] = "TestKeyId0123456789ABCDE";
inline constexpr char kTestStorageSecret[] = "TestKeySecret0123456789abcdefg";

// Builds one user row for the fixture. Each role code also serves as the role's name, and the
// roles keep the order given.
inline Json::Value TestUser(const char *id, const char *account, const char *password,
                            const char *name, std::vector<const char *> roleCodes) {
  Json::Value user(Json::objectValue);
  user["id"] = id;
  user["account"] = account;
  user["password"] = password;
  user["name"] = name;
  user["areaLevel"] = 3;
  user["areaId"] = "area-3";
  user["regionId"] = "region-9";
  user["roles"] = Json::Value(Json::arrayValue);
  for (const char *code : roleCodes) {
    Json::Value role(Json::objectValue);
    role["code"] = code;
    role["name"] = code;
    user["roles"].append(role);
  }
  return user;
}

// The server data that the tests start from. Members such as users need no setup, since JsonCpp
// turns a null value into an array on the first append and into an object on the first named
// access.
inline Json::Value TestFixture() {
  Json::Value fixture(Json::objectValue);
  fixture["passwordKey"] = kTestPasswordKey;
  fixture["users"].append(
      TestUser("u-1", "teacher01", "Secret#2024", "张老师", {"A", "XGLYX", "B"}));
  fixture["users"].append(TestUser("u-2", "13800138000", "Mobile#2024", "李老师", {"A", "B"}));
  Json::Value weak = TestUser("u-3", "weakuser", "123456", "王老师", {"GLY"});
  weak["weakPassword"] = true;
  fixture["users"].append(weak);
  fixture["robot"]["accessToken"] = "robot-token-1";
  fixture["storage"]["accessKeyId"] = kTestStorageKeyId;
  fixture["storage"]["accessKeySecret"] = kTestStorageSecret;
  // One bucket can be read publicly and the other is private, so template pages stored in both
  // cover the two kinds of access.
  fixture["storage"]["buckets"]["varn-dev"] = "public-read";
  fixture["storage"]["buckets"]["tivf-xfd-yaoo"] = "private";
  return fixture;
}

// The values are matched by position, so their order must follow the member order of ServerSet.
inline ServerSet ServerSetOf(const devserver::DevServer &server, bool https = false) {
  return {server.BaseUrl("/passport", https), server.BaseUrl("/platform", https),
          server.BaseUrl("/mark", https), server.BaseUrl("/exam", https)};
}

// Reads the server's addresses, so the server has to be started first. Production and the test
// environment both point to it, so either choice leads to the same devserver.
inline PlatformSettings SettingsFor(const devserver::DevServer &server) {
  PlatformSettings settings;
  settings.production = ServerSetOf(server);
  settings.environments["test"] = ServerSetOf(server);
  settings.apiDomain = kTestApiDomain;
  settings.passwordKey = kTestPasswordKey;
  settings.storage = {server.BaseUrl(""), kTestStorageKeyId, kTestStorageSecret};
  settings.updateService = server.BaseUrl("");
  settings.transport.allowLoopbackHttp = true;
  settings.transport.connectTimeoutSeconds = 5;
  settings.transport.stallTimeoutSeconds = 10;
  return settings;
}

// Base fixture that runs a client against its own devserver, with message boxes and process exit
// replaced by recorders. A derived fixture that overrides SetUp or TearDown must call the version
// here too.
class PlatformTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Nothing here may end the test program.
    Providers scripted;
    // Returns at once with 1, IDOK in Win32, so that no test blocks on a dialog. The lock allows
    // calls from threads other than the test's own.
    scripted.messageBox = [this](const MessageBoxRequest &request) {
      std::lock_guard lock(m_shownMutex);
      m_shown.push_back(request);
      return 1;
    };
    // Records the code and returns, so code that asks for the process to exit carries on after the
    // call.
    scripted.exitProcess = [this](UINT code) {
      std::lock_guard lock(m_shownMutex);
      m_exitCodes.push_back(code);
    };
    m_providers.emplace(scripted);
    ResetTokenInvalidNoticeForTests();
    StartServer(TestFixture());
  }
  void TearDown() override {
    // The refresh thread is stopped before the transport options change and the members it could
    // use are destroyed.
    m_client.StopRefreshThread();
    // These options are set outside the fixture object and would otherwise carry over into the
    // next test.
    net::SetTransportOptions({});
  }

  void StartServer(const Json::Value &fixture) {
    // The server starts first because the client's settings and the transport options are both
    // built from it.
    m_server.Start(fixture);
    m_client.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
  }

  // Signs in as the first fixture user by default and returns the client's result, 200 on success.
  // The user fields are cleared first, so a failed sign-in does not keep the previous user's.
  int SignIn(const char *account = "teacher01", const char *password = "Secret#2024") {
    m_user = {};
    return m_client.Login(m_errorText, m_user.name, m_user.role, m_user.region, m_user.area,
                          account, password);
  }

  // Waits (a bounded time) until the condition holds.
  static bool Eventually(const std::function<bool()> &condition,
                         std::chrono::seconds limit = std::chrono::seconds(20)) {
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check catches a condition that came true during the final sleep.
    return condition();
  }

  struct User {
    std::string name, role, region, area;
  };

  // Guards both m_shown and m_exitCodes.
  std::mutex m_shownMutex;
  std::vector<MessageBoxRequest> m_shown;
  std::vector<UINT> m_exitCodes;
  // Members are destroyed in reverse order, so the client goes before the server, and both go
  // before the recorders and the lists those write to.
  std::optional<ScopedProviders> m_providers;
  devserver::DevServer m_server;
  NetwkServer m_client;
  std::string m_errorText;
  User m_user;
};
