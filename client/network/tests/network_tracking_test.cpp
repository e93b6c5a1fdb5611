/*
 * Checks the tracking records that sign-in and business calls leave on the devserver, and the
 * robot notice sent to a webhook. The fixture puts fixed IP addresses in a global list, and some
 * tests set a global reader for the current page. Both feed into the records and are put back
 * afterwards. Most tests act through the client and then read the server's "auth" or "biz"
 * records; the path rule is tested by itself, and the robot test runs a second server over HTTPS.
 */
#include "network_test_support.h"

#include "globals.h"

#include <devserver/certificates.h>

#include <regex>
#include <unistd.h>

namespace {

class TrackingTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    m_savedAddresses = g_vecIpAddresses;
    // Fixed documentation addresses replace the machine's own, so the ip member of a record can be
    // predicted.
    g_vecIpAddresses = {"192.0.2.10", "192.0.2.11"};
  }
  void TearDown() override {
    g_vecIpAddresses = m_savedAddresses;
    // The reader is shared by the whole process, so one left in place would affect the tests that
    // follow.
    SetCurrentPageIdReader(nullptr);
    PlatformTest::TearDown();
  }

  std::vector<std::string> m_savedAddresses;
};

// Both a successful and a failed sign-in are reported: rs is 0 in the first record and 1 in the
// second.
TEST_F(TrackingTest, SignInIsReportedWithThePasswordMasked) {
  ASSERT_EQ(SignIn(), 200);
  EXPECT_EQ(SignIn("teacher01", "wrong"), -10001);
  const Json::Value records = m_server.State().TrackingRecords("auth");
  ASSERT_EQ(records.size(), 2u);

  const Json::Value &record = records[0];
  // JsonCpp returns member names sorted, hence the alphabetical list. Comparing the full list also
  // catches a member that should not be there.
  EXPECT_EQ(record.getMemberNames(),
            (std::vector<std::string>{"account", "bt", "bz", "desc", "ip", "page", "rs", "sapi",
                                      "sr", "time"}));
  EXPECT_EQ(record["sr"], "YUJ");
  EXPECT_EQ(record["account"], "teacher01");
  EXPECT_EQ(record["page"], "登录页");
  EXPECT_EQ(record["bz"], "登录");
  EXPECT_EQ(record["bt"], 6);
  EXPECT_EQ(record["rs"], 0);
  EXPECT_EQ(record["desc"], "用户登录");
  EXPECT_EQ(record["ip"], "192.0.2.10;192.0.2.11");
  // regex_match needs the whole text to fit, so this checks the format of the time but not its
  // value.
  EXPECT_TRUE(std::regex_match(record["time"].asString(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_EQ(record["sapi"]["url"], "/api/auth/login");
  const Json::Value &params = record["sapi"]["params"];
  EXPECT_EQ(params["password"], "***");
  EXPECT_EQ(params["account"], "teacher01");
  EXPECT_EQ(params["clientKey"], "windows-login");
  EXPECT_EQ(records[1]["rs"], 1);
  // Sent to the business-log service beside the passport service.
  EXPECT_EQ(m_server.RequestsTo("/business-log/api/tracking-log/auth").size(), 2u);
}

TEST_F(TrackingTest, NoAddressMeansNoIpMember) {
  // TearDown puts the saved list back, so clearing it here does not reach other tests.
  g_vecIpAddresses.clear();
  ASSERT_EQ(SignIn(), 200);
  EXPECT_FALSE(m_server.State().TrackingRecords("auth")[0].isMember("ip"));
}

// Of the six posts, three are reported: two are dropped because of the current page and one
// because of its path. The three records are then checked in the order of the posts.
TEST_F(TrackingTest, BusinessOperationsFollowThePathTableAndTheCurrentPage) {
  ASSERT_EQ(SignIn(), 200);
  auto post = [&](const char *path, const Json::Value &body) {
    // Each call sends a copy, so rows and config stay as built for the comparisons below.
    Json::Value sent = body;
    return m_client.Request(m_errorText, sent, m_client.MarkUrl(path), kRequestPost, false, true);
  };
  Json::Value rows(Json::arrayValue);
  rows.append("A001");
  Json::Value config(Json::objectValue);
  config["paperTemplateId"] = "t-1";

  post("/api/scanner/create_scan_result_batch", rows); // no current page: not reported
  SetCurrentPageIdReader([] { return 3; });
  post("/api/scanner/create_scan_result_batch", rows); // another page: not reported
  // With page 7 the scan result posts are reported, under the page name checked below.
  SetCurrentPageIdReader([] { return 7; });
  post("/api/scanner/create_scan_result_batch", rows);
  post("/api/scanner/remove_scan_result_by_param", rows);
  post("/api/scanner/set_paper_template_config", config);
  post("/api/scanner/exam_page", config); // not a tracked path

  const Json::Value records = m_server.State().TrackingRecords("biz");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["page"], "数据查询");
  EXPECT_EQ(records[0]["bz"], "识别结果处理");
  EXPECT_EQ(records[0]["bt"], 4);
  EXPECT_EQ(records[0]["sapi"]["url"], "/api/scanner/create_scan_result_batch");
  // An array body is wrapped in a "body" member, whereas the object body of the template post is
  // used as the params directly.
  EXPECT_EQ(records[0]["sapi"]["params"]["body"], rows);
  EXPECT_EQ(records[0]["rs"], 1); // the devserver does not know the path yet
  EXPECT_FALSE(records[0].isMember("account"));
  EXPECT_EQ(records[1]["bt"], 2);
  EXPECT_EQ(records[1]["desc"], "用户删除识别结果数据，记录考试科目名称、考试ID、科目ID、准考证号");
  EXPECT_EQ(records[2]["page"], "模板设置");
  EXPECT_EQ(records[2]["bz"], "修改模板");
  EXPECT_EQ(records[2]["sapi"]["params"], config);
}

TEST_F(TrackingTest, FailedTrackingDoesNotFailTheOperation) {
  // The tracking address answers 503, yet the sign-in still has to return 200.
  m_server.AddFault(devserver::Fault::Status("/business-log/api/tracking-log/auth", 503));
  EXPECT_EQ(SignIn(), 200) << m_errorText;
  EXPECT_EQ(m_server.RequestsTo("/business-log/api/tracking-log/auth").size(), 1u); // no retry
}

TEST(TrackedPathTest, PathFromTheLastApiOn) {
  EXPECT_EQ(TrackedPath("https://h/passport/api/auth/login"), "/api/auth/login");
  // The last "/api/" counts, so "/api/x" is cut off as well, and the query stays part of the
  // result.
  EXPECT_EQ(TrackedPath("http://h:1/mark/api/x/api/y?z=1"), "/api/y?z=1");
  // A scheme other than http or https gives an empty path, as does an address without "/api/" in
  // the next check.
  EXPECT_EQ(TrackedPath("ftp://h/api/x"), "");
  EXPECT_EQ(TrackedPath("https://h/passport/auth"), "");
}

// Starts a separate server with a test certificate, posts one markdown message to it and compares
// what arrived. It also checks that the request has no Token header and that the masked log line
// does not show the access token.
TEST_F(TrackingTest, RobotNoticeOverHttps) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("network_robot_test_" + std::to_string(getpid()));
  const devserver::TestPki pki = devserver::MakeTestPki(folder);
  devserver::DevServer robot;
  robot.Start(TestFixture(), {"127.0.0.1", 0, pki.valid, 0});
  net::TransportOptions options;
  // The client must trust the test authority before it posts, or the certificate check would fail.
  // These options replace the ones from StartServer until TearDown resets them.
  options.caFile = pki.caFile;
  net::SetTransportOptions(options);

  const std::string webhook = robot.BaseUrl("/robot/send?access_token=robot-token-1", true);
  const int result =
      m_client.PostRobotMessage(webhook.c_str(), "网阅日志(Windows端)", "**日志已上传**");
  EXPECT_GT(result, 0);
  const Json::Value messages = robot.State().RobotMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["msgtype"], "markdown");
  EXPECT_EQ(messages[0]["markdown"]["title"], "网阅日志(Windows端)");
  EXPECT_EQ(messages[0]["markdown"]["text"], "**日志已上传**");
  const auto sent = robot.RequestsTo("/robot/send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].scheme, "https");
  EXPECT_TRUE(sent[0].Header("Token").empty());
  EXPECT_EQ(sent[0].MaskedJsonLine().find("robot-token-1"), std::string::npos);
  // The server is stopped before the folder with its certificate files is deleted.
  robot.Stop();
  std::filesystem::remove_all(folder);
}

} // namespace
