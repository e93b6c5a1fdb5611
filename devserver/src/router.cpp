/*
 * Registers each route on every server behind a common hook and holds the JSON helpers that
 * handlers answer with. Replies go from SendData through SendEnvelope to SendJson. RequireToken
 * and RequireJsonBody send the error themselves, so a handler that gets nothing back must return
 * without answering.
 */
#include <devserver/router.h>

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace devserver {

// The hook is copied into the wrapper, so handlers keep working after the Router is gone. When the
// hook returns true it has answered and the handler is skipped.
Handler Router::Wrapped(const std::string &scheme, Handler handler) const {
  return [before = m_before, scheme, handler = std::move(handler)](const httplib::Request &request,
                                                                   httplib::Response &response) {
    if (!before || !before(scheme, request, response))
      handler(request, response);
  };
}

void Router::Get(const std::string &pattern, Handler handler) {
  for (const ServerEntry &entry : m_servers)
    entry.server->Get(pattern, Wrapped(entry.scheme, handler));
}

void Router::Post(const std::string &pattern, Handler handler) {
  for (const ServerEntry &entry : m_servers)
    entry.server->Post(pattern, Wrapped(entry.scheme, handler));
}

void Router::Put(const std::string &pattern, Handler handler) {
  for (const ServerEntry &entry : m_servers)
    entry.server->Put(pattern, Wrapped(entry.scheme, handler));
}

void Router::Delete(const std::string &pattern, Handler handler) {
  for (const ServerEntry &entry : m_servers)
    entry.server->Delete(pattern, Wrapped(entry.scheme, handler));
}

std::string CompactText(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

std::optional<Json::Value> ParseText(const std::string &text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
    return std::nullopt;
  return value;
}

void SendJson(httplib::Response &response, const Json::Value &value) {
  response.status = 200;
  response.set_content(CompactText(value), "application/json;charset=UTF-8");
}

// Failures also go out with HTTP status 200; clients must read "code".
void SendEnvelope(httplib::Response &response, unsigned code, const std::string &message,
                  const Json::Value &data) {
  Json::Value envelope(Json::objectValue);
  envelope["code"] = code;
  envelope["message"] = message;
  envelope["data"] = data;
  SendJson(response, envelope);
}

void SendData(httplib::Response &response, const Json::Value &data) {
  SendEnvelope(response, kCodeOk, "success", data);
}

std::optional<Session> RequireToken(ServiceState &state, const httplib::Request &request,
                                    httplib::Response &response) {
  // A missing header reads as an empty string, which is looked up like any other token.
  std::optional<Session> session = state.SessionOfToken(request.get_header_value("Token"));
  if (!session)
    SendEnvelope(response, kCodeTokenInvalid, "登录已失效，请重新登录");
  return session;
}

std::optional<Json::Value> RequireJsonBody(const httplib::Request &request,
                                           httplib::Response &response) {
  std::optional<Json::Value> body = ParseText(request.body);
  if (!body)
    SendEnvelope(response, 400, "请求格式错误");
  return body;
}

} // namespace devserver
