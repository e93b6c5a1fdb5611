// Platform service: the current user and the user's roles.
#include "routes.h"

namespace devserver {
namespace {

void CurrentUser(ServiceState &state, const httplib::Request &request,
                 httplib::Response &response) {
  const auto session = RequireToken(state, request, response);
  if (!session)
    return;
  const auto user = state.UserById(session->userId);
  // The token was accepted but its user is no longer found. The client gets the token-invalid
  // code, the same one a failed refresh gives.
  if (!user) {
    SendEnvelope(response, kCodeTokenInvalid, "登录已失效，请重新登录");
    return;
  }
  Json::Value data(Json::objectValue);
  // Only these members are copied, so the stored password stays out of the answer. One that the
  // user row lacks is sent as null.
  for (const char *key : {"id", "name", "areaLevel", "areaId", "regionId"})
    data[key] = (*user)[key];
  SendData(response, data);
}

void UserRoles(ServiceState &state, const httplib::Request &request, httplib::Response &response) {
  const auto session = RequireToken(state, request, response);
  if (!session)
    return;
  const auto user = state.UserById(session->userId);
  if (!user) {
    SendEnvelope(response, kCodeTokenInvalid, "登录已失效，请重新登录");
    return;
  }
  // The caller has to name the service that fits the user's area level: with areaLevel 2 only
  // "YYJ2" is accepted, and a missing parameter is refused like a wrong one.
  const std::string expected = "YYJ" + (*user)["areaLevel"].asString();
  if (request.get_param_value("serviceCode") != expected) {
    SendEnvelope(response, 400, "服务编码错误");
    return;
  }
  const Json::Value &roles = (*user)["roles"];
  // A user without a roles array gets an empty list, so the client can always iterate over the
  // answer.
  SendData(response, roles.isArray() ? roles : Json::Value(Json::arrayValue));
}

} // namespace

void AddPlatformRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  context.router.Get(
      "/platform/api/user/get_current_user",
      [&state](const auto &request, auto &response) { CurrentUser(state, request, response); });
  context.router.Get(
      "/platform/api/user-auth/get_user_roles",
      [&state](const auto &request, auto &response) { UserRoles(state, request, response); });
}

} // namespace devserver
