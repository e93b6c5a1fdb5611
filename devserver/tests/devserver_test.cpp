#include <devserver/bulkfixture.h>
#include <devserver/devserver.h>
#include <devserver/router.h>
#include <devserver/state.h>

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

// One user with id u-1, which the tests pass to IssueSession. Tests that need templates, a version
// or bulk rows add them to the returned copy.
Json::Value Fixture() {
  Json::Value fixture(Json::objectValue);
  Json::Value user(Json::objectValue);
  user["id"] = "u-1";
  user["account"] = "teacher01";
  user["password"] = "pw";
  user["name"] = "n";
  user["areaLevel"] = 1;
  user["areaId"] = "a";
  user["regionId"] = "r";
  fixture["users"].append(user);
  return fixture;
}

// Gives null when the request failed or the body is not JSON. A check on "code" then fails as an
// ordinary mismatch instead of reading a missing response.
Json::Value Envelope(const httplib::Result &result) {
  if (!result)
    return Json::Value();
  return devserver::ParseText(result->body).value_or(Json::Value());
}

TEST(DevServerTest, TokenEndpointsAnswer8801ForMissingUnknownOrExpiredTokens) {
  devserver::DevServer server;
  server.Start(Fixture());
  httplib::Client client("127.0.0.1", server.Port());
  const char *path = "/platform/api/user/get_current_user";
  // Two different ways to be refused: no Token header at all, then a token that was never issued.
  EXPECT_EQ(Envelope(client.Get(path))["code"], 8801);
  EXPECT_EQ(Envelope(client.Get(path, {{"Token", "unknown"}}))["code"], 8801);

  const devserver::Session session = server.State().IssueSession("u-1");
  const Json::Value reply = Envelope(client.Get(path, {{"Token", session.token}}));
  EXPECT_EQ(reply["code"], 200);
  EXPECT_EQ(reply["data"]["name"], "n");

  // The same token was accepted just above, so the code 8801 that follows comes from the expiry
  // alone.
  server.State().ExpireTokens();
  EXPECT_EQ(Envelope(client.Get(path, {{"Token", session.token}}))["code"], 8801);
}

// The package address names this server, whatever Host header the request carried.
TEST(DevServerTest, UpdateUrlNamesTheServerNotTheRequestsHost) {
  Json::Value fixture = Fixture();
  // Version 9 is newer than the versionCode 1 the client posts. Indexing a missing member creates
  // it, so "version" becomes an object here.
  fixture["version"]["versionCode"] = 9;
  devserver::DevServer server;
  server.Start(fixture);
  httplib::Client client("127.0.0.1", server.Port());
  const Json::Value reply =
      Envelope(client.Post("/update/update/checkRom", {{"Host", "evil.example:443"}},
                           R"({"applicationId":"varnel","versionCode":1})", "application/json"));
  const std::string url = reply["data"]["updateUrl"].asString();
  // A search limited to position 0 makes this a prefix test; the forged host appearing there would
  // fail it.
  EXPECT_EQ(url.rfind(server.BaseUrl("/"), 0), 0u) << url;
}

TEST(DevServerTest, FaultsAnswerTheirCountThenTheRouteAgain) {
  devserver::DevServer server;
  server.Start(Fixture());
  httplib::Client client("127.0.0.1", server.Port());
  const char *path = "/business-log/api/tracking-log/auth";
  // The fault is set to answer 503 twice, so the third post is the first to reach the real route.
  server.AddFault(devserver::Fault::Status(path, 503, 2));
  EXPECT_EQ(client.Post(path, "{}", "application/json")->status, 503);
  EXPECT_EQ(client.Post(path, "{}", "application/json")->status, 503);
  EXPECT_EQ(Envelope(client.Post(path, "{}", "application/json"))["code"], 200);
  // The counts differ on purpose: a request answered by a fault is still recorded, but only the
  // one that reached the route leaves a tracking record.
  EXPECT_EQ(server.RequestsTo(path).size(), 3u);
  EXPECT_EQ(server.State().TrackingRecords("auth").size(), 1u);

  // Reset must empty both the request log and the service state, which are checked separately.
  server.Reset();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(server.State().TrackingRecords("auth").size(), 0u);
}

TEST(DevServerTest, ATemplateWithoutConfigurationIsAnsweredWithItsOwnCode) {
  Json::Value fixture = Fixture();
  // Builds a template row; a null config leaves the member out altogether, so that an absent
  // configuration can be told from an empty one. The variable ends in an underscore because
  // template is a keyword.
  auto row = [](const char *id, const Json::Value &config) {
    Json::Value template_(Json::objectValue);
    template_["id"] = id;
    if (!config.isNull())
      template_["config"] = config;
    return template_;
  };
  // The text "[]" counts as a configuration, since it is not empty. The first append turns the
  // missing "templates" member into an array.
  fixture["templates"].append(row("tpl-set", "[]"));
  fixture["templates"].append(row("tpl-empty", ""));
  fixture["templates"].append(row("tpl-none", Json::Value()));
  devserver::DevServer server;
  server.Start(fixture);
  httplib::Client client("127.0.0.1", server.Port());
  const devserver::Session session = server.State().IssueSession("u-1");
  // An empty and an absent configuration share one code, while an id that no row has gets 404.
  const struct {
    const char *id;
    unsigned code;
  } cases[] = {{"tpl-set", 200},
               {"tpl-empty", devserver::kCodeTemplateNotConfigured},
               {"tpl-none", devserver::kCodeTemplateNotConfigured},
               {"tpl-unknown", 404}};
  for (const auto &c : cases) {
    const Json::Value reply =
        Envelope(client.Get(std::string("/mark/api/scanner/find_by_paper_template_id/") + c.id,
                            {{"Token", session.token}}));
    // Read as unsigned to match c.code, because comparing Json::Value objects would also compare
    // signed against unsigned types.
    EXPECT_EQ(reply["code"].asUInt(), c.code) << c.id;
  }
}

TEST(DevServerTest, ADelayedRouteAnswersLateSoAnImpatientClientTimesOut) {
  devserver::DevServer server;
  server.Start(Fixture());
  const char *path = "/business-log/api/tracking-log/auth";
  server.AddFault(devserver::Fault::Delay(path, 1500));
  httplib::Client impatient("127.0.0.1", server.Port());
  // 0 seconds plus 100000 microseconds, so this client gives up after 0.1 s without data. The
  // second client keeps httplib's default timeout and gets its answer.
  impatient.set_read_timeout(0, 100000);
  EXPECT_FALSE(impatient.Post(path, "{}", "application/json"));
  httplib::Client client("127.0.0.1", server.Port());
  EXPECT_EQ(Envelope(client.Post(path, "{}", "application/json"))["code"], 200);
}

TEST(DevServerTest, ABulkFixtureServesThousandsOfRowsCompletedFromTheirSchoolsAndExaminees) {
  devserver::BulkSizes sizes;
  // Small numbers of exams and courses keep the ids easy to follow, while 4000 results are enough
  // to fill 200 pages of 20.
  sizes.exams = 3;
  sizes.coursesPerExam = 2;
  sizes.schools = 40;
  sizes.examinees = 4000;
  sizes.results = 4000;
  devserver::DevServer server;
  server.Start(devserver::WithBulkRows(Fixture(), sizes));
  const devserver::Session session = server.State().IssueSession("u-1");
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(120); // a loaded machine is slow; no time is asserted
  const httplib::Headers token{{"Token", session.token}};

  const Json::Value courses =
      Envelope(client.Get("/mark/api/scanner/list_courses/bulk-e-2", token))["data"];
  ASSERT_EQ(courses.size(), 2u);
  // The id's numbers count from 1: exam 2, course 2, found at index 1 of the list.
  EXPECT_EQ(courses[1]["courseId"], "bulk-c-2-2");

  // Asks for the last page, sorted by exam number. Pages count from 1, so page 200 of size 20
  // starts at row 199 * 20 = 3980.
  const char *body =
      R"({"pageableDto":{"page":200,"size":20,"sort":"asc","sortProperties":["examNo"]},
                         "paramDto":{"examId":"bulk-e-1","examCourseId":"bulk-c-1-1","statusList":[]}})";
  const Json::Value page = Envelope(
      client.Post("/mark/api/scanner/scan_result_page", token, body, "application/json"))["data"];
  EXPECT_EQ(page["totalCount"], 4000);
  ASSERT_EQ(page["dataList"].size(), 20u);
  // Row 3980 + 19 = 3999 is the last of the 4000, and BulkExamNo counts from 0. The names checked
  // below come from the examinee's school and the course, here the last of the 40 schools.
  const Json::Value &last = page["dataList"][19];
  EXPECT_EQ(last["examNo"], devserver::BulkExamNo(3999));
  EXPECT_EQ(last["className"], "高一(4)班");
  EXPECT_EQ(last["schoolName"], "第40中学");
  EXPECT_EQ(last["examCourseName"], "语文");
}

TEST(DevServerTest, RecordedLinesMaskSecrets) {
  devserver::DevServer server;
  server.Start(Fixture());
  httplib::Client client("127.0.0.1", server.Port());
  // Puts a secret in each place a request can carry one here: the query, a header, the body and an
  // object nested in the body. The reply is ignored, as only the recorded line matters.
  client.Post("/passport/api/auth/login?token=abc", {{"Token", "tok-123"}},
              R"({"account":"teacher01","password":"pw-secret","nested":{"refreshToken":"r-1"}})",
              "application/json");
  // at(0) throws if nothing was recorded, so an empty log cannot pass as a masked one.
  const std::string line = server.Requests().at(0).MaskedJsonLine();
  for (const char *secret : {"abc", "tok-123", "pw-secret", "r-1"})
    EXPECT_EQ(line.find(secret), std::string::npos) << secret;
  // The account is not a secret and must stay readable, so blanking the whole body would fail the
  // test.
  EXPECT_NE(line.find("teacher01"), std::string::npos) << line;
}

TEST(DevServerTest, UnusableFixtureIsRefused) {
  devserver::DevServer server;
  // A JSON string is valid JSON but not an object, which is what ServiceState requires of a
  // fixture. The second case is a path with no file behind it.
  EXPECT_THROW(server.Start(Json::Value("text")), std::runtime_error);
  EXPECT_THROW(devserver::DevServer::LoadFixture("/nonexistent/fixture.json"), std::runtime_error);
}

} // namespace
