// The chat robot's webhook: markdown notices, checked against the fixture's access token
// ("robot": {"accessToken": ...}).
#include "routes.h"

namespace devserver {
namespace {

// The outcome is carried by "errcode", with 0 for success; no HTTP status is set here, not even
// for a refusal.
void SendRobotReply(httplib::Response &response, int code, const std::string &message) {
  Json::Value reply(Json::objectValue);
  reply["errcode"] = code;
  reply["errmsg"] = message;
  SendJson(response, reply);
}

} // namespace

void AddRobotRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  context.router.Post("/robot/send", [&state](const auto &request, auto &response) {
    const Json::Value robot = state.DataMember("robot");
    const std::string token = request.get_param_value("access_token");
    // A fixture without a token string refuses every message, including one sent with an empty
    // token.
    if (!robot["accessToken"].isString() || token != robot["accessToken"].asString()) {
      SendRobotReply(response, 300005, "token is not exist");
      return;
    }
    const auto body = ParseText(request.body);
    // The test for a missing body has to come first, since the others dereference it.
    if (!body || (*body)["msgtype"] != "markdown" || !(*body)["markdown"]["title"].isString() ||
        !(*body)["markdown"]["text"].isString()) {
      SendRobotReply(response, 40035, "invalid message");
      return;
    }
    // Reached only after both checks, so refused messages are not recorded.
    state.AddRobotMessage(*body);
    SendRobotReply(response, 0, "ok");
  });
}

} // namespace devserver
