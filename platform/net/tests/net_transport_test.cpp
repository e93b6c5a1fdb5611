/*
 * Tests the crypto functions against known values and round trips, then the HTTP transport against
 * a local development server. The HTTPS fixture makes its certificates once for the whole suite,
 * and each test starts its own servers, sets the transport options and performs a call. Those
 * options are global to the process, so they are reset after each fixture test. Failures are told
 * apart by the status of the outcome, and in the certificate tests also by what the server
 * received.
 */
#include <net/crypto.h>
#include <net/transport.h>

#include <devserver/certificates.h>
#include <devserver/devserver.h>
#include <devserver/state.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <json/value.h>
#include <unistd.h>

namespace {

// The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes.
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

TEST(CryptoTest, AesEcbMatchesTheStandardVectorAndPadsToWholeBlocks) {
  std::string key;
  std::string plain;
  // Builds the key 00 01 to 0f and the plain text 00 11 to ff, byte by byte.
  for (int i = 0; i < 16; ++i) {
    key += static_cast<char>(i);
    plain += static_cast<char>(i * 0x11);
  }
  const auto cipher = net::AesEcbEncrypt(key, plain);
  ASSERT_TRUE(cipher);
  ASSERT_EQ(cipher->size(), 32u); // a full block of padding follows
  // Only the first block is compared with the vector; the second is the encrypted padding, which
  // the vector does not cover.
  EXPECT_EQ(Hex(cipher->substr(0, 16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(net::AesEcbDecrypt(key, *cipher), plain);
  EXPECT_FALSE(net::AesEcbEncrypt("short", plain));
  // This text has 17 bytes, which is not a whole number of 16-byte blocks, so the final step
  // fails.
  EXPECT_FALSE(net::AesEcbDecrypt(key, "not a cipher text"));
}

TEST(CryptoTest, AesGcmOpensWhatItSealedAndNothingThatWasTamperedWith) {
  const std::string key(32, 'k');
  const auto sealed = net::AesGcmSeal(key, "Secret#2024", "label");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 12u + 11u + 16u);
  EXPECT_EQ(sealed->find("Secret#2024"), std::string::npos);
  EXPECT_NE(*net::AesGcmSeal(key, "Secret#2024", "label"), *sealed) << "a fresh nonce each time";
  EXPECT_EQ(net::AesGcmOpen(key, *sealed, "label"), std::optional<std::string>("Secret#2024"));
  EXPECT_FALSE(net::AesGcmOpen(key, *sealed, "other label"));
  EXPECT_FALSE(net::AesGcmOpen(std::string(32, 'x'), *sealed, "label"));
  std::string flipped = *sealed;
  // Byte 14 lies behind the 12-byte nonce, so this changes one bit of the third byte of the cipher
  // text.
  flipped[14] ^= 1;
  EXPECT_FALSE(net::AesGcmOpen(key, flipped, "label"));
  // 20 bytes are fewer than the 28 that a nonce and a tag need.
  EXPECT_FALSE(net::AesGcmOpen(key, sealed->substr(0, 20), "label"));
  EXPECT_FALSE(net::AesGcmSeal(std::string(16, 'k'), "x", ""));
}

TEST(CryptoTest, Base64LinesOf64CharactersWithoutFinalBreak) {
  const std::string bytes(100, 'x');
  const std::string text = net::Base64Encode(bytes);
  // 100 bytes make 34 groups of 4 characters, which is 136; three lines need two breaks of 2
  // characters each.
  ASSERT_EQ(text.size(), 136u + 4u);
  EXPECT_EQ(text.find("\r\n"), 64u);
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(net::Base64Decode(text), bytes);
  // Two bytes need one padding sign, so this covers its removal when decoding.
  EXPECT_EQ(net::Base64Decode(net::Base64Encode("ab")), "ab");
  EXPECT_FALSE(net::Base64Decode("abc"));
}

TEST(TransportTest, OnlyHttpsOrLoopbackHttpWhenAllowed) {
  net::TransportOptions strict;
  net::TransportOptions tests;
  tests.allowLoopbackHttp = true;
  // Each address is judged under the default options and with loopback HTTP allowed. The option
  // opens plain HTTP for loopback hosts only, not other hosts or schemes. In the row with "user@",
  // the host is what follows the sign, a name that merely begins with 127.0.0.1.
  struct Case {
    const char *url;
    bool strictAllows;
    bool testsAllow;
  } cases[] = {
      {"https://platform.example/passport", true, true},
      {"HTTPS://platform.example/", true, true},
      {"http://platform.example/passport", false, false},
      {"http://127.0.0.1:8080/x", false, true},
      {"http://127.9.9.9/x", false, true},
      {"http://localhost/x", false, true},
      {"http://[::1]:80/x", false, true},
      {"http://user@127.0.0.1.evil.example/x", false, false},
      {"http://10.0.0.1/x", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"/passport/api", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(net::UrlAllowed(c.url, strict), c.strictAllows) << c.url;
    EXPECT_EQ(net::UrlAllowed(c.url, tests), c.testsAllow) << c.url;
  }
}

class HttpsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs at the same time from sharing, or removing, each other's
    // folder.
    s_folder =
        std::filesystem::temp_directory_path() / ("net_transport_test_" + std::to_string(getpid()));
    s_pki = devserver::MakeTestPki(s_folder);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

  // Without this, an option such as the loopback permission would carry over into the next test,
  // and some tests rely on the defaults.
  void TearDown() override { net::SetTransportOptions({}); }

  // Robot notices over HTTPS with the given certificate.
  static net::HttpOutcome PostNotice(devserver::DevServer &server, const devserver::TlsFiles &tls,
                                     const std::string &caFile) {
    Json::Value fixture(Json::objectValue);
    // The same token stands in the address below, so a failure in these tests comes from the
    // connection and not from the robot's own check.
    fixture["robot"]["accessToken"] = "robot-token";
    server.Start(fixture, {"127.0.0.1", 0, tls, 0});
    net::TransportOptions options;
    options.caFile = caFile;
    net::SetTransportOptions(options);
    net::HttpCall call;
    call.method = "POST";
    // The address is asked for only after the start, as the server's port is not known before.
    call.url = server.BaseUrl("/robot/send?access_token=robot-token", true);
    call.headers = {"Content-Type: application/json"};
    call.body = R"({"msgtype":"markdown","markdown":{"title":"t","text":"x"}})";
    return net::Perform(call);
  }

  static inline std::filesystem::path s_folder;
  static inline devserver::TestPki s_pki;
};

TEST_F(HttpsTest, TrustedCertificateIsAccepted) {
  devserver::DevServer server;
  const net::HttpOutcome outcome = PostNotice(server, s_pki.valid, s_pki.caFile);
  EXPECT_EQ(outcome.status, 200) << outcome.error;
  EXPECT_EQ(server.State().RobotMessages().size(), 1u);
}

// The first two cases trust the right authority and present a bad certificate. The last presents
// the good one with no authority file set, so only the missing trust can cause its failure.
TEST_F(HttpsTest, ExpiredWrongHostOrUntrustedCertificatesAreRefused) {
  struct Case {
    const char *what;
    devserver::TlsFiles tls;
    std::string caFile;
  } cases[] = {
      {"expired", s_pki.expired, s_pki.caFile},
      {"wrong host", s_pki.wrongHost, s_pki.caFile},
      {"unknown authority", s_pki.valid, ""},
  };
  for (const Case &c : cases) {
    devserver::DevServer server;
    const net::HttpOutcome outcome = PostNotice(server, c.tls, c.caFile);
    EXPECT_EQ(outcome.status, net::kSecureFailure) << c.what << ": " << outcome.error;
    // The certificate is checked before the request is sent, so neither the token nor the notice
    // may have reached the server.
    EXPECT_TRUE(server.RequestsTo("/robot/send").empty()) << c.what;
  }
}

TEST_F(HttpsTest, PlainHttpReachesOnlyAllowedLoopback) {
  devserver::DevServer server;
  server.Start(Json::Value(Json::objectValue));
  net::HttpCall call;
  call.url = server.BaseUrl("/platform/api/user/get_current_user");
  // The server is running and could answer, so the status shows that the address itself was
  // refused. The same call succeeds below once the option is set.
  EXPECT_EQ(net::Perform(call).status, net::kRefusedUrl);
  net::TransportOptions options;
  options.allowLoopbackHttp = true;
  net::SetTransportOptions(options);
  const net::HttpOutcome outcome = net::Perform(call);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_NE(outcome.body.find("8801"), std::string::npos); // no token
}

TEST_F(HttpsTest, ConnectionRefusedIsATransportFailure) {
  int port = 0;
  {
    // The server lives only in this block. Its port is read before it is destroyed, which gives a
    // port where nothing listens any longer.
    devserver::DevServer server;
    server.Start(Json::Value(Json::objectValue));
    port = server.Port();
  }
  net::TransportOptions options;
  options.allowLoopbackHttp = true;
  net::SetTransportOptions(options);
  net::HttpCall call;
  call.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  EXPECT_EQ(net::Perform(call).status, net::kCannotConnect);
}

// A request the peer leaves without a byte for longer than the stall time-out ends as a
// time-out, whether the peer holds back the reply's headers or stops inside its body.
TEST_F(HttpsTest, AStalledRequestEndsAfterTheStallTimeOut) {
  // The long filler gives the reply enough body for the server to stop in the middle of it.
  const std::string body =
      R"({"code":200,"message":"ok","data":")" + std::string(4000, 'x') + "\"}";
  const char *path = "/business-log/api/tracking-log/auth";
  struct Case {
    const char *what;
    devserver::Fault fault;
  } cases[] = {
      {"headers held back", devserver::Fault::Delay(path, 4000)},
      {"body stops halfway", devserver::Fault::SlowBody(path, body, 4000)},
  };
  net::TransportOptions options;
  options.allowLoopbackHttp = true;
  // One second is well below the delay of 4000 milliseconds in both faults, so the time-out has to
  // come first.
  options.stallTimeoutSeconds = 1;
  net::SetTransportOptions(options);
  for (const Case &c : cases) {
    // A new server for each case keeps the fault of the first from acting on the second.
    devserver::DevServer server;
    server.Start(Json::Value(Json::objectValue));
    server.AddFault(c.fault);
    net::HttpCall call;
    call.method = "POST";
    call.url = server.BaseUrl(path);
    call.headers = {"Content-Type: application/json"};
    call.body = "{}";
    const net::HttpOutcome outcome = net::Perform(call);
    EXPECT_EQ(outcome.status, net::kTimedOut) << c.what << ": " << outcome.error;
    // The part of the body that did arrive must not be handed over as if it were a reply.
    EXPECT_TRUE(outcome.body.empty()) << c.what;
  }
}

// A slow reply that keeps sending is not a stall, nor is a pause shorter than the time-out.
TEST_F(HttpsTest, ARequestThatKeepsGoingIsNotCut) {
  const std::string body =
      R"({"code":200,"message":"ok","data":")" + std::string(4000, 'x') + "\"}";
  devserver::DevServer server;
  server.Start(Json::Value(Json::objectValue));
  const char *path = "/business-log/api/tracking-log/auth";
  // The pause of 300 milliseconds is well within the 2 seconds set below, so this slow body must
  // arrive whole.
  server.AddFault(devserver::Fault::SlowBody(path, body, 300));
  net::TransportOptions options;
  options.allowLoopbackHttp = true;
  options.stallTimeoutSeconds = 2;
  net::SetTransportOptions(options);
  net::HttpCall call;
  call.url = server.BaseUrl(path);
  const net::HttpOutcome outcome = net::Perform(call);
  EXPECT_EQ(outcome.status, 200) << outcome.error;
  EXPECT_EQ(outcome.body, body);
}

} // namespace
