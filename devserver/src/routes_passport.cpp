// Passport service: sign-in, token refresh and password change.
#include "routes.h"

#include <net/crypto.h>

#include <algorithm>

namespace devserver {
namespace {

// Counts the characters of UTF-8 text by skipping continuation bytes, whose top two bits are 10.
// The six bytes of "张三" hold two lead bytes, so the count is 2, while for plain ASCII it equals
// the byte length.
std::size_t CharacterCount(const std::string &text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The password the client sent, decrypted with the deployment's key.
std::optional<std::string> DecryptPassword(const ServiceState &state, const Json::Value &text) {
  if (!text.isString())
    return std::nullopt;
  // The text is Base64 around the AES cipher bytes, so it is decoded first. A value that is not a
  // string or not Base64 ends as nullopt, which Login and ModifyPassword answer like a wrong
  // password.
  const auto cipher = net::Base64Decode(text.asString());
  if (!cipher)
    return std::nullopt;
  return net::AesEcbDecrypt(state.PasswordKey(), *cipher);
}

// Login and RefreshToken both build their answer here, so a client reads the same four members
// after either call.
Json::Value TokenData(const Session &session) {
  Json::Value data(Json::objectValue);
  data["token"] = session.token;
  data["refreshToken"] = session.refreshToken;
  data["tokenExpiryDate"] = session.tokenLifetime;
  data["refreshTokenExpiryDate"] = session.refreshTokenLifetime;
  return data;
}

void Login(ServiceState &state, const httplib::Request &request, httplib::Response &response) {
  const auto body = RequireJsonBody(request, response);
  if (!body)
    return;
  const Json::Value &account = (*body)["account"];
  const Json::Value &accountType = (*body)["accountType"];
  if (!body->isObject() || !account.isString() || !accountType.isInt()) {
    SendEnvelope(response, 400, "请求格式错误");
    return;
  }
  // An account of exactly 11 characters must come with accountType 0 and one of any other length
  // with 1. For example, "admin" has 5 characters, so sending it with type 0 is refused before the
  // account is looked up.
  const int expectedType = CharacterCount(account.asString()) == 11 ? 0 : 1;
  if (accountType.asInt() != expectedType) {
    SendEnvelope(response, 400, "账号类型错误");
    return;
  }
  const auto user = state.UserByAccount(account.asString());
  const auto password = DecryptPassword(state, (*body)["password"]);
  // An unknown account, an unreadable password and a wrong one share one answer, so the client
  // cannot tell which it was. The order matters: user and password are dereferenced only after
  // both are known to be present.
  if (!user || !password || !(*user)["password"].isString() ||
      (*user)["password"].asString() != *password) {
    SendEnvelope(response, 10001, "账号或密码错误");
    return;
  }
  const Session session = state.IssueSession((*user)["id"].asString());
  Json::Value data = TokenData(session);
  // A user row without a boolean weakPassword is reported as false.
  data["weakPassword"] = (*user)["weakPassword"].isBool() && (*user)["weakPassword"].asBool();
  SendData(response, data);
}

void RefreshToken(ServiceState &state, const httplib::Request &request,
                  httplib::Response &response) {
  const std::string header = request.get_header_value("Token");
  const std::string query = request.get_param_value("token");
  // The client has to send the same token twice, in the Token header and in the query. The empty
  // check is needed because two missing values would otherwise compare equal.
  if (header.empty() || header != query) {
    SendEnvelope(response, kCodeTokenInvalid, "登录已失效，请重新登录");
    return;
  }
  const auto session = state.RenewSession(query);
  if (!session) {
    SendEnvelope(response, kCodeTokenInvalid, "登录已失效，请重新登录");
    return;
  }
  SendData(response, TokenData(*session));
}

void ModifyPassword(ServiceState &state, const httplib::Request &request,
                    httplib::Response &response) {
  const auto session = RequireToken(state, request, response);
  if (!session)
    return;
  const auto body = RequireJsonBody(request, response);
  if (!body)
    return;
  const auto oldPassword = DecryptPassword(state, (*body)["oldPassword"]);
  const auto newPassword = DecryptPassword(state, (*body)["newPassword"]);
  const auto user = state.UserById(session->userId);
  // A new password that cannot be decrypted is answered here too, with the code for a wrong old
  // password. The stored password is read only after the user is known to exist.
  if (!oldPassword || !newPassword || !user || (*user)["password"].asString() != *oldPassword) {
    SendEnvelope(response, 10002, "原密码错误");
    return;
  }
  // The length is taken in bytes of the decrypted text: 7 are refused, 8 pass. This check follows
  // the one of the old password, so a caller who gets both wrong sees 10002.
  if (newPassword->size() < 8) {
    SendEnvelope(response, 10003, "新密码强度不足");
    return;
  }
  state.SetUserPassword(session->userId, *newPassword);
  SendData(response, Json::Value(true));
}

} // namespace

// The handlers keep a reference to the state, which therefore has to outlive the router.
void AddPassportRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  context.router.Post("/passport/api/auth/login", [&state](const auto &request, auto &response) {
    Login(state, request, response);
  });
  context.router.Get(
      "/passport/api/auth/refresh_token",
      [&state](const auto &request, auto &response) { RefreshToken(state, request, response); });
  context.router.Post(
      "/passport/api/account/modify_password",
      [&state](const auto &request, auto &response) { ModifyPassword(state, request, response); });
}

} // namespace devserver
