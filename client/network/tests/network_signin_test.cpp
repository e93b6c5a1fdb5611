/*
 * Drives the client's sign-in, token refresh and launch-token login against the devserver,
 * checking both what the client returns and which requests the server recorded. A sign-in runs in
 * a fixed order: the login reply gives the token, the user and role requests then carry it, and a
 * failure at one step keeps the later ones from being sent. Cases change the server's replies with
 * AddFault and go back to normal ones with ClearFaults. The last two tests need no server and
 * check plain functions.
 */
#include "network_test_support.h"

#include "globals.h"

#include <net/crypto.h>

namespace {

using SignInTest = PlatformTest;

TEST_F(SignInTest, AccountSignInSendsEncryptedPasswordAndReadsUserAndRole) {
  ASSERT_EQ(SignIn(), 200) << m_errorText;
  EXPECT_EQ(m_user.name, "张老师");
  EXPECT_EQ(m_user.role, "XGLYX"); // the first code holding GLY
  EXPECT_EQ(m_user.region, "region-9");
  EXPECT_EQ(m_user.area, "area-3");
  // Signing in also sets this global, besides filling the values handed back through m_user.
  EXPECT_EQ(g_strUserId, "u-1");

  const auto logins = m_server.RequestsTo("/passport/api/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  const Json::Value body = logins[0].JsonBody();
  EXPECT_EQ(body["account"], "teacher01");
  EXPECT_EQ(body["accountType"], 1);
  EXPECT_EQ(body["clientKey"], "windows-login");
  EXPECT_EQ(body["platform"], "WINDOWS");
  EXPECT_EQ(body["app"], "VARN");
  EXPECT_EQ(body["client"], "MARK");
  EXPECT_EQ(body["userType"], "2");
  // The clear password must not travel. What is sent equals g_strLoginPassword, and decoding it
  // from Base64 and decrypting it with AES-ECB under the test key gives the typed password back.
  EXPECT_NE(body["password"].asString(), "Secret#2024");
  EXPECT_EQ(body["password"].asString(), g_strLoginPassword);
  const auto cipher = net::Base64Decode(body["password"].asString());
  ASSERT_TRUE(cipher);
  EXPECT_EQ(net::AesEcbDecrypt(kTestPasswordKey, *cipher), "Secret#2024");

  const auto roles = m_server.RequestsTo("/platform/api/user-auth/get_user_roles");
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0].Query("serviceCode"), "YYJ3");
  // The role request carries the token from the login reply, so the client has to store that token
  // before it asks for roles.
  EXPECT_EQ(roles[0].Header("Token"), m_client.CurrentToken());
}

TEST_F(SignInTest, MobileAccountIsTypeZeroAndTakesTheLastRoleWithoutGly) {
  ASSERT_EQ(SignIn("13800138000", "Mobile#2024"), 200) << m_errorText;
  // 13800138000 has 11 characters, which gives type 0; teacher01 has 9 and gives type 1.
  EXPECT_EQ(m_server.RequestsTo("/passport/api/auth/login")[0].JsonBody()["accountType"], 0);
  EXPECT_EQ(m_user.role, "B");
}

// The type depends on length in characters, not on bytes or on being all digits. 张三123456789 is 2
// + 9 = 11 characters though 6 + 9 = 15 bytes in UTF-8, so it is type 0; 1380013800 is all digits
// but only 10 long, so it is type 1.
TEST_F(SignInTest, AccountTypeFollowsTheCharacterCount) {
  // 11 characters, two of them Chinese: still a mobile-number length.
  Json::Value fixture = TestFixture();
  fixture["users"].append(TestUser("u-4", "张三123456789", "Other#2024", "张三", {"A"}));
  fixture["users"].append(TestUser("u-5", "1380013800", "Other#2024", "短号", {"A"}));
  // The added accounts reach the server through StartServer, so the running server is stopped and
  // started again with the larger fixture.
  m_server.Stop();
  StartServer(fixture);
  EXPECT_EQ(SignIn("张三123456789", "Other#2024"), 200) << m_errorText;
  EXPECT_EQ(SignIn("1380013800", "Other#2024"), 200) << m_errorText;
  const auto logins = m_server.RequestsTo("/passport/api/auth/login");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].JsonBody()["accountType"], 0);
  EXPECT_EQ(logins[1].JsonBody()["accountType"], 1);
}

TEST_F(SignInTest, WrongPasswordGivesThePlatformMessage) {
  EXPECT_EQ(SignIn("teacher01", "wrong"), -10001);
  EXPECT_EQ(m_errorText, "账号或密码错误");
  // A refused login ends the sign-in, so the request for the user is not sent.
  EXPECT_TRUE(m_server.RequestsTo("/platform/api/user/get_current_user").empty());
}

// Each case spoils one reply of the sign-in sequence, either with data of the wrong shape or with
// very deep nesting. JsonCpp's reader throws when nesting passes its stack limit, so the client
// must turn that into a negative result and a text instead of letting it escape.
TEST_F(SignInTest, HostileUserOrRoleRepliesFailWithAReason) {
  // The brackets balance, 5000 open and 5000 closed, so depth is the one thing wrong with this
  // text.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const struct {
    const char *path;
    std::string body;
  } cases[] = {
      {"/platform/api/user-auth/get_user_roles", R"({"code":200,"message":"ok","data":{}})"},
      {"/platform/api/user-auth/get_user_roles", R"({"code":200,"message":"ok","data":"A"})"},
      {"/platform/api/user-auth/get_user_roles", R"({"code":200,"data":)" + deep + "}"},
      {"/platform/api/user/get_current_user", deep},
      {"/passport/api/auth/login", R"({"code":200,"data":)" + deep + "}"},
  };
  for (const auto &c : cases) {
    // Faults and text are reset for each case: an earlier fault must not spoil this one, and a
    // non-empty text must come from this very sign-in.
    m_server.ClearFaults();
    m_server.AddFault(devserver::Fault::Body(c.path, c.body));
    m_errorText.clear();
    int result = 0;
    ASSERT_NO_THROW(result = SignIn()) << c.path << " " << c.body.substr(0, 60);
    EXPECT_LT(result, 0) << c.path << " " << c.body.substr(0, 60);
    EXPECT_FALSE(m_errorText.empty()) << c.path << " " << c.body.substr(0, 60);
  }
}

TEST_F(SignInTest, TokensWithControlCharactersFromRepliesAreRefused) {
  // In a raw string the \n stays as two characters, and the JSON parser turns it into a real
  // newline. Written into a header as it is, the token would end after t1 and X-Forged would
  // become a header of its own.
  const std::string forged = R"("t1\nX-Forged: 1")";
  const std::string login = R"({"code":200,"message":"ok","data":{"token":)" + forged +
                            R"(,"refreshToken":"r1","tokenExpiryDate":4102444800000,)"
                            R"("refreshTokenExpiryDate":4102444800000}})";
  m_server.AddFault(devserver::Fault::Body("/passport/api/auth/login", login));
  // The reply is well-formed JSON, yet a token with a control character is answered with the
  // invalid-JSON text.
  EXPECT_EQ(SignIn(), -11);
  EXPECT_EQ(m_errorText, kInvalidJsonText);
  for (const devserver::RecordedRequest &request : m_server.Requests()) {
    // rfind with position 0 can match just at the start, so this asks whether the header begins
    // with t1.
    EXPECT_EQ(request.Header("Token").rfind("t1", 0), std::string::npos)
        << request.path << ": sent with the forged token";
    EXPECT_EQ(request.Header("X-Forged"), "") << request.path;
  }

  // A refresh reply is read the same way: the token in use stays.
  m_server.ClearFaults();
  ASSERT_EQ(SignIn(), 200) << m_errorText;
  const std::string token = m_client.CurrentToken();
  const std::string refresh = R"({"code":200,"message":"ok","data":{"token":)" + forged +
                              R"(,"refreshToken":"r2","tokenExpiryDate":4102444800000,)"
                              R"("refreshTokenExpiryDate":4102444800000}})";
  m_server.AddFault(devserver::Fault::Body("/passport/api/auth/refresh_token", refresh));
  EXPECT_EQ(m_client.RefreshToken(m_errorText), -11);
  EXPECT_EQ(m_errorText, kInvalidJsonText);
  EXPECT_EQ(m_client.CurrentToken(), token);
  // Clearing the record leaves just the request sent after the refused refresh for the loop below.
  // Its result is not checked, as the headers are what counts here.
  m_server.ClearRequests();
  Json::Value body;
  m_client.Request(m_errorText, body, m_client.PlatformUrl("/api/user/get_current_user"),
                   kRequestGet, false, true);
  for (const devserver::RecordedRequest &request : m_server.Requests())
    EXPECT_EQ(request.Header("X-Forged"), "") << request.path;
}

TEST_F(SignInTest, WeakPasswordStopsBeforeTheUserIsRead) {
  // The weak-password result comes after the login has given a token but before the user is read.
  EXPECT_EQ(SignIn("weakuser", "123456"), kResultWeakPassword);
  EXPECT_EQ(m_errorText, kWeakPasswordText);
  EXPECT_FALSE(m_client.CurrentToken().empty()); // kept for the password change
  EXPECT_TRUE(m_server.RequestsTo("/platform/api/user/get_current_user").empty());

  Json::Value reply;
  // The new password comes before the current one in the arguments. The call relies on the token
  // kept from the sign-in that stopped half way.
  EXPECT_EQ(m_client.ModifyPassword(m_errorText, "Stronger#2025", "123456", reply), 200)
      << m_errorText;
  EXPECT_EQ(SignIn("weakuser", "Stronger#2025"), 200) << m_errorText;
  EXPECT_EQ(m_user.role, "GLY");
}

TEST_F(SignInTest, NotConfiguredServersOrKeyAreReportedAsSuch) {
  PlatformSettings settings = SettingsFor(m_server);
  // One empty address in the server set is enough to refuse the sign-in. Each variant starts again
  // from complete settings, so that one thing is wrong at a time.
  settings.production.mark.clear();
  m_client.UseSettings(settings);
  EXPECT_EQ(SignIn(), kResultNotConfigured);
  EXPECT_EQ(m_errorText, kNotConfiguredText);

  settings = SettingsFor(m_server);
  settings.passwordKey.clear();
  m_client.UseSettings(settings);
  EXPECT_EQ(SignIn(), kResultNotConfigured);
  // This covers both attempts above: neither of them sent a login request.
  EXPECT_TRUE(m_server.RequestsTo("/passport/api/auth/login").empty());

  // A platform address that is not https goes nowhere.
  settings = SettingsFor(m_server);
  // The devserver is reached over plain http on loopback, so withdrawing this permission makes its
  // address unusable.
  settings.transport.allowLoopbackHttp = false;
  m_client.UseSettings(settings);
  EXPECT_EQ(SignIn(), -87);
  EXPECT_EQ(m_errorText, kNotConfiguredText);
  EXPECT_TRUE(m_server.RequestsTo("/passport/api/auth/login").empty());
}

TEST_F(SignInTest, TokenHandedOverByLaunchSelectsOnlyConfiguredServerSets) {
  // The session is made directly in the server's state, which gives a valid token pair without a
  // login request.
  const devserver::Session session = m_server.State().IssueSession("u-1");
  std::string env = "test";
  EXPECT_EQ(m_client.LoginByToken(m_errorText, env, session.token, session.refreshToken, "e1", "c1",
                                  m_user.name, m_user.role, m_user.region, m_user.area),
            200)
      << m_errorText;
  // The environment name is an in-out argument: on success "test" becomes "test.", while the
  // refused names below come back unchanged.
  EXPECT_EQ(env, "test.");
  EXPECT_EQ(m_user.name, "张老师");
  EXPECT_EQ(m_client.CurrentToken(), session.token);

  m_server.ClearRequests();
  // The loop variable is a copy because LoginByToken takes the name by reference and may write to
  // it.
  for (std::string refused : {"evil.example/", "prd", "127.0.0.1:1/"}) {
    const std::string asGiven = refused;
    EXPECT_EQ(m_client.LoginByToken(m_errorText, refused, session.token, session.refreshToken, "",
                                    "", m_user.name, m_user.role, m_user.region, m_user.area),
              kResultNotConfigured);
    EXPECT_EQ(m_errorText, kUnknownEnvText);
    EXPECT_EQ(refused, asGiven);
  }
  EXPECT_TRUE(m_server.Requests().empty());

  // A token that would add a header line of its own is refused before any request.
  for (const auto &[token, refresh] :
       {std::pair{session.token + "\r\nX-Forged: 1", session.refreshToken},
        std::pair{session.token, session.refreshToken + "\n"},
        std::pair{session.token + std::string(1, '\0') + "x", session.refreshToken},
        std::pair{session.token + "\x7F", session.refreshToken}}) {
    // The accepted call above rewrote the name, so it is set again. With a valid name, the token
    // is what remains to be refused.
    env = "test";
    // The four pairs try CR LF, a lone newline in the refresh token, a zero byte inside the token
    // and DEL. DEL is 0x7F, so a check for characters below 0x20 would miss it.
    EXPECT_EQ(m_client.LoginByToken(m_errorText, env, token, refresh, "", "", m_user.name,
                                    m_user.role, m_user.region, m_user.area),
              kResultBadLaunchToken);
    EXPECT_EQ(m_errorText, kBadLaunchTokenText);
  }
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(SignInTest, ShortLifetimeRefreshesWithTheRefreshTokenAndRetriesWhileFailing) {
  // Lifetimes are set before signing in so that the session is issued with them. A life of 2
  // seconds makes the refresh thread wait 2 / 2 = 1 second.
  m_server.State().SetTokenLifetimes(2, 600);
  // The first two refreshes fail; the thread retries every second until one succeeds.
  m_server.AddFault(devserver::Fault::Envelope("/passport/api/auth/refresh_token", 500, "busy", 2));
  ASSERT_EQ(SignIn(), 200) << m_errorText;
  const std::string firstToken = m_client.CurrentToken();
  const auto login = m_server.RequestsTo("/passport/api/auth/login");

  ASSERT_TRUE(Eventually([&] { return m_client.CurrentToken() != firstToken; }));
  const auto refreshes = m_server.RequestsTo("/passport/api/auth/refresh_token");
  // Two failed tries and one success make at least three; the thread may have refreshed again
  // before the record is read.
  ASSERT_GE(refreshes.size(), 3u);
  for (const auto &refresh : refreshes) {
    EXPECT_FALSE(refresh.Query("token").empty());
    // A refresh sends its token twice, as a query parameter and as the Token header, and the two
    // must agree.
    EXPECT_EQ(refresh.Header("Token"), refresh.Query("token"));
  }
  // The new token is accepted by the platform.
  Json::Value body;
  EXPECT_EQ(m_client.Request(m_errorText, body, m_client.PlatformUrl("/api/user/get_current_user"),
                             kRequestGet, false, true),
            200);
  const auto users = m_server.RequestsTo("/platform/api/user/get_current_user");
  // The sign-in already read the user with the first token, so the last such request is the one to
  // look at.
  EXPECT_NE(users.back().Header("Token"), firstToken);
}

TEST_F(SignInTest, SecondSignInReplacesTheTokens) {
  ASSERT_EQ(SignIn(), 200);
  const std::string first = m_client.CurrentToken();
  ASSERT_EQ(SignIn("13800138000", "Mobile#2024"), 200);
  // The second sign-in runs without stopping the refresh thread of the first, and must still leave
  // its own token in use.
  EXPECT_NE(m_client.CurrentToken(), first);
  EXPECT_EQ(m_user.name, "李老师");
  m_client.StopRefreshThread();
  ASSERT_EQ(SignIn(), 200); // restarts the stopped thread
}

TEST(RefreshWaitTest, HalfTheLifetimeClamped) {
  using std::chrono::milliseconds;
  // Seconds go in and milliseconds come out: 7200 s / 2 = 3600 s = 3600000 ms. Lifetimes of 0 and
  // 1 are raised to the floor of 1000 ms, and half of 0xFFFFFFFF seconds is far above the ceiling
  // of 0x7FFFFFFF ms, so it is cut to that.
  EXPECT_EQ(RefreshWaitFor(7200), milliseconds(3600000));
  EXPECT_EQ(RefreshWaitFor(0), milliseconds(1000));
  EXPECT_EQ(RefreshWaitFor(1), milliseconds(1000));
  EXPECT_EQ(RefreshWaitFor(864000), milliseconds(432000000));
  EXPECT_EQ(RefreshWaitFor(0xFFFFFFFFu), milliseconds(0x7FFFFFFF));
}

TEST(AppVersionTest, VersionText) {
  std::string text;
  GetAppVersionText(text);
  // The text is fixed here, so a change of the client's version has to be made here as well.
  EXPECT_EQ(text, "v2.8.8");
}

} // namespace
