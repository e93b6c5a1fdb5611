/*
 * Checks how the client turns server replies into result codes and error texts, how it announces
 * an expired login, and how it splits, builds and classifies addresses. Most request tests sign in
 * to the fixture's local server, plant a reply for one path, and then compare the client's result
 * with what the server recorded. A positive result is success and a negative one a failure. The
 * address tests are plain tables that need no server. The download test starts its own server and
 * changes transport options shared by the process, so it has to put them back.
 */
#include "network_test_support.h"

#include "httprequest.h"

#include <win/message_queue.h>

#include <devserver/certificates.h>

#include <filesystem>
#include <unistd.h>
#include <win/sync.h>
#include <win/thread.h>

namespace {

using RequestTest = PlatformTest;

TEST_F(RequestTest, ReplyEnvelopeAndTransportErrorTable) {
  ASSERT_EQ(SignIn(), 200);
  const std::string path = "/platform/api/user/get_current_user";
  // A failure is the HTTP status or platform code negated, or -1 for a reply that cannot be used.
  // -500 can therefore come from either source, and the text tells them apart: the general network
  // text for HTTP 500, the platform's own message for an envelope with code 500. A negative code
  // such as -5 must give -1, because negating it would yield 5 and look like success.
  struct Case {
    const char *what;
    devserver::Fault fault;
    // When false, the code in the envelope is not judged: the same kind of envelope with code 500
    // gives 1 and no error text.
    bool checkCode;
    int result;
    const char *errorText;
  } cases[] = {
      {"HTTP 404", devserver::Fault::Status(path, 404), true, -404, kNetworkErrorText},
      {"HTTP 500", devserver::Fault::Status(path, 500), true, -500, kNetworkErrorText},
      {"not JSON", devserver::Fault::Body(path, "<html>"), true, -1, kInvalidJsonText},
      {"no code", devserver::Fault::Body(path, R"({"message":"m"})"), true, -1, kInvalidJsonText},
      {"code as text", devserver::Fault::Body(path, R"({"code":"200","data":1})"), true, -1,
       kInvalidJsonText},
      {"negative code", devserver::Fault::Body(path, R"({"code":-5})"), true, -1, kInvalidJsonText},
      {"platform failure", devserver::Fault::Envelope(path, 500, "服务器繁忙"), true, -500,
       "服务器繁忙"},
      {"failure not checked", devserver::Fault::Envelope(path, 500, "x"), false, 1, ""},
      {"comments allowed", devserver::Fault::Body(path, "{\"code\":200, /* note */ \"data\":{}}"),
       true, 200, ""},
  };
  for (Case &c : cases) {
    // Faults are not cleared between rows, so each row relies on the fault of the row before it no
    // longer answering this path.
    m_server.AddFault(c.fault);
    std::string errorText;
    Json::Value body(Json::objectValue);
    // The body is both what is sent and where the reply goes, so this marker shows whether a
    // failed request has overwritten it.
    body["keep"] = 1;
    const int result =
        m_client.Request(errorText, body, m_server.BaseUrl(path), kRequestGet, false, c.checkCode);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(errorText, c.errorText) << c.what;
    if (result < 0) {
      EXPECT_EQ(body["keep"], 1) << c.what; // a failure leaves the body alone
    }
  }
}

TEST_F(RequestTest, PostSendsCompactJsonAndTheToken) {
  ASSERT_EQ(SignIn(), 200);
  Json::Value body(Json::objectValue);
  body["名称"] = "高一 数学";
  // The server has no endpoint at this address and answers 404, but it still records the request,
  // and that record is what the test is about.
  const int result = m_client.Request(m_errorText, body, m_client.MarkUrl("/api/scanner/x"),
                                      kRequestPut, false, true);
  EXPECT_EQ(result, -404);
  const auto sent = m_server.RequestsTo("/mark/api/scanner/x");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].body, R"({"名称":"高一 数学"})");
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].Header("Token"), m_client.CurrentToken());
}

TEST_F(RequestTest, BeforeSignInAnEndpointIsNotConfigured) {
  // A new client has no base addresses, so MarkUrl cannot form a complete address and the request
  // is refused with an error text of its own.
  NetwkServer fresh;
  Json::Value body;
  EXPECT_EQ(fresh.Request(m_errorText, body, fresh.MarkUrl("/api/scanner/exam_page"), kRequestPost,
                          false, true),
            -87);
  EXPECT_EQ(m_errorText, kNotConfiguredText);
  EXPECT_EQ(fresh.Reserved(0), -1);
}

TEST_F(RequestTest, WrongTypesInSignInRepliesFailCleanly) {
  struct Case {
    const char *path;
    const char *body;
  } cases[] = {
      {"/passport/api/auth/login", R"({"code":200,"data":{"token":5,"refreshToken":"r"}})"},
      {"/passport/api/auth/login", R"({"code":200,"data":[1,2]})"},
      {"/passport/api/auth/login",
       R"({"code":200,"data":{"token":"t","refreshToken":"r","tokenExpiryDate":-1,"refreshTokenExpiryDate":5}})"},
      {"/platform/api/user/get_current_user",
       R"({"code":200,"data":{"name":"n","areaLevel":"3","areaId":"a","regionId":"r","id":"u"}})"},
      {"/platform/api/user-auth/get_user_roles", R"({"code":200,"data":[{"code":7}]})"},
  };
  // The rows move along the steps of signing in: login, then the current user, then the roles. A
  // row for a later step works only because the earlier steps get their normal replies.
  for (const Case &c : cases) {
    m_server.AddFault(devserver::Fault::Body(c.path, c.body));
    EXPECT_LT(SignIn(), 0) << c.body;
    EXPECT_EQ(m_errorText, kInvalidJsonText) << c.body;
  }
  // The role code itself is well formed, but it sits in an object where a list is expected.
  m_server.AddFault(devserver::Fault::Body("/platform/api/user-auth/get_user_roles",
                                           R"({"code":200,"data":{"code":"GLY"}})"));
  EXPECT_EQ(SignIn(), -1); // roles that are not an array
}

// Registers the test's own thread as the UI thread, so that notices raised on workers have
// somewhere to go.
class TokenInvalidTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    MSG message;
    PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE); // gives this thread its queue
    // Comes after the queue exists, since a message posted to a thread without a queue is lost.
    SetUiThread(GetCurrentThreadId());
  }
  void TearDown() override {
    // The registration outlives a single test, so it is withdrawn before the fixture is taken
    // down.
    SetUiThread(0);
    PlatformTest::TearDown();
  }
};

TEST_F(TokenInvalidTest, WorkerThreadsHandTheNoticeToTheUiThreadOnce) {
  ASSERT_EQ(SignIn(), 200);
  // Keeps the client's background refresh out of the way, so the three workers are the ones that
  // find the tokens expired.
  m_client.StopRefreshThread();
  m_server.State().ExpireTokens();
  const DWORD ui = GetCurrentThreadId();
  std::atomic<DWORD> shownOn{0};
  {
    // Wraps the fixture's message box: it notes the calling thread and then passes the request on,
    // so m_shown is still filled. `record` is captured by copy because it goes out of scope with
    // this block while the callback lives on.
    Providers scripted = CurrentProviders();
    auto record = scripted.messageBox;
    scripted.messageBox = [&, record](const MessageBoxRequest &request) {
      shownOn = GetCurrentThreadId();
      return record(request);
    };
    m_providers.reset();
    m_providers.emplace(scripted);
  }
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> finished{0};
  std::vector<int> results(3);
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&, i] {
      std::string errorText;
      Json::Value body;
      // `results` has its full size before the threads start, so each worker writes its own
      // element without a lock.
      results[i] =
          m_client.Request(errorText, body, m_client.PlatformUrl("/api/user/get_current_user"),
                           kRequestGet, false, true);
      // The atomic increment returns the new count, so exactly one worker sees 3 and sets the
      // event.
      if (++finished == 3)
        SetEvent(done);
    });
  // This wait has to come before the joins. join() would block the UI thread without serving
  // hand-offs, and a worker waiting for its notice would never finish.
  EXPECT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0); // serves the hand-off
  for (std::thread &worker : workers)
    worker.join();
  // Closed only after the joins, as the last worker may still be inside SetEvent when the wait
  // returns.
  CloseHandle(done);
  for (int result : results)
    EXPECT_EQ(result, -8801);
  std::lock_guard lock(m_shownMutex);
  // Three requests failed, yet one box was shown and, below, one exit was requested.
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "登录已失效，请重新登录");
  EXPECT_EQ(m_shown[0].caption, "提示");
  EXPECT_EQ(shownOn.load(), ui);
  EXPECT_EQ(m_exitCodes, std::vector<UINT>{0});
}

TEST(UrlTest, SplitUrlTable) {
  struct Case {
    const char *url;
    int result;
    const char *host;
    std::uint16_t port;
    const char *path;
    std::uint32_t flags;
  } cases[] = {
      {"https://api.exam.invalid/passport/api", 0, "api.exam.invalid", 443, "/passport/api",
       kSecureFlag},
      {"HTTPS://api.exam.invalid:8443/x", 0, "api.exam.invalid", 8443, "/x", kSecureFlag},
      {"http://127.0.0.1:8080", 0, "127.0.0.1", 8080, "/", 0},
      {"Http://host", 0, "host", 80, "/", 0},
      {"ftp://host/x", -87, "", 0, "", 0},
      {"/passport/api", -87, "", 0, "", 0},
      {"https://host:99999/x", -87, "", 0, "", 0},
      {"https://:443/x", -87, "", 0, "", 0},
  };
  // The rows show that the scheme's case does not matter, that a missing port becomes 443 or 80,
  // and that a missing path becomes "/". 99999 is refused because a port ends at 65535. After a
  // refusal the outputs are not examined.
  for (const Case &c : cases) {
    char host[128] = {};
    std::uint16_t port = 0;
    const char *path = nullptr;
    std::uint32_t flags = 0;
    ASSERT_EQ(SplitUrl(c.url, host, port, path, flags), c.result) << c.url;
    if (c.result != 0)
      continue;
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_STREQ(path, c.path) << c.url;
    EXPECT_EQ(flags, c.flags) << c.url;
  }
  char host[128];
  std::uint16_t port = 0;
  const char *path = nullptr;
  std::uint32_t flags = 0;
  // The host buffer holds 128 characters including the terminating zero, so a host of 128 is
  // refused and one of 127 just fits.
  EXPECT_EQ(SplitUrl(("https://" + std::string(128, 'h') + "/x").c_str(), host, port, path, flags),
            -87);
  EXPECT_EQ(SplitUrl(("https://" + std::string(127, 'h') + "/x").c_str(), host, port, path, flags),
            0);
}

TEST(UrlTest, BusinessLogUrlTable) {
  struct Case {
    const char *passport;
    const char *url;
  } cases[] = {
      {"https://api.exam.invalid/passport",
       "https://api.exam.invalid/business-log/api/tracking-log/biz"},
      {"https://api.exam.invalid/passport/v2",
       "https://api.exam.invalid/v2/business-log/api/tracking-log/biz"},
      {"https://api.exam.invalid/auth", "https://api.exam.invalid/auth/api/tracking-log/biz"},
  };
  // "/passport" is cut out wherever it stands and "/business-log" goes on the end, so
  // "/passport/v2" becomes "/v2/business-log". An address without "/passport", such as "/auth",
  // gets neither change.
  for (const Case &c : cases) {
    NetwkServer server;
    server.SetBaseUrls({c.passport, "", "", ""});
    EXPECT_EQ(server.BusinessLogUrl("/api/tracking-log/biz"), c.url) << c.passport;
  }
}

TEST(UrlTest, EnvNameTable) {
  // The name depends on both the settings and the passport address. The production address gives
  // "prd" even over plain http; otherwise the label in front of the API domain, such as "test" or
  // "pre", is the name.
  PlatformSettings settings;
  settings.production.passport = "https://api.exam.invalid/passport";
  settings.apiDomain = kTestApiDomain;
  struct Case {
    const char *passport;
    const char *env;
  } cases[] = {
      {"https://api.exam.invalid/passport", "prd"},
      {"http://api.exam.invalid/passport", "prd"},
      {"https://test.api.exam.invalid/passport", "test"},
      {"http://pre.api.exam.invalid/passport/", "pre"},
      {"https://a.api.exam.invalid/passport", "unknown"},    // one letter is too short
      {"https://test.api.examXinvalid/passport", "unknown"}, // the dot is literal
      {"https://abcdefghijk.invalid/pa", "unknown"},         // 30 characters, no match
      {"https://abcdefghi.invalid/", "unknown"},             // 26 characters
      {"", "unknown"},
  };
  for (const Case &c : cases) {
    NetwkServer server;
    server.UseSettings(settings);
    server.SetBaseUrls({c.passport, "", "", ""});
    std::string env;
    server.GetEnvName(env);
    EXPECT_EQ(env, c.env) << c.passport;
  }
}

} // namespace

namespace {

TEST(DownloadTest, SchemeRelativeAddressesUseHttpsAndPlainHttpIsRefused) {
  // The process id keeps test runs at the same time from sharing a folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("network_download_test_" + std::to_string(getpid()));
  const devserver::TestPki pki = devserver::MakeTestPki(folder);
  devserver::DevServer server;
  // Port 0 lets the system choose a free port, so the real number is asked for after the start.
  server.Start(TestFixture(), {"127.0.0.1", 0, pki.valid, 0});
  net::TransportOptions options;
  // Without the test authority the TLS handshake would fail, and the 404 expected below would
  // never arrive.
  options.caFile = pki.caFile;
  net::SetTransportOptions(options);

  std::string bytes = "kept";
  const std::string relative = "//127.0.0.1:" + std::to_string(server.HttpsPort()) + "/files/a.zip";
  // -404 shows that the request got through to the server, and the old content of `bytes` survives
  // the failure.
  EXPECT_EQ(HttpDownload(relative.c_str(), &bytes), -404);
  EXPECT_EQ(bytes, "kept");
  ASSERT_EQ(server.RequestsTo("/files/a.zip").size(), 1u);
  EXPECT_EQ(server.RequestsTo("/files/a.zip")[0].scheme, "https");

  // Plain http is refused unless the test switch allows loopback.
  EXPECT_EQ(HttpDownload(server.BaseUrl("/files/a.zip").c_str(), &bytes), -87);
  // The count is still 1, so the refused download sent nothing.
  EXPECT_EQ(server.RequestsTo("/files/a.zip").size(), 1u);
  // Restores the shared options before the folder with the authority file is deleted.
  net::SetTransportOptions({});
  server.Stop();
  std::filesystem::remove_all(folder);
}

} // namespace
