// What a service's routes need: registration on both the HTTP and the HTTPS server, the
// platform's reply envelope and the token check. Each service's routes live in their own
// file (src/routes_<service>.cpp) with one Add...Routes function listed in src/routes.h.
#pragma once

#include <devserver/state.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <json/value.h>

namespace devserver {

using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

// Runs before every handler with the server's scheme (recording, scripted faults); true:
// it answered the request.
using BeforeHandler =
    std::function<bool(const std::string &, const httplib::Request &, httplib::Response &)>;

struct ServerEntry {
  httplib::Server *server;
  std::string scheme;
};

class Router {
public:
  Router(std::vector<ServerEntry> servers, BeforeHandler before)
      : m_servers(std::move(servers)), m_before(std::move(before)) {}
  // Patterns are cpp-httplib's regular expressions over the path.
  void Get(const std::string &pattern, Handler handler);
  void Post(const std::string &pattern, Handler handler);
  void Put(const std::string &pattern, Handler handler);
  void Delete(const std::string &pattern, Handler handler);

private:
  Handler Wrapped(const std::string &scheme, Handler handler) const;

  std::vector<ServerEntry> m_servers;
  BeforeHandler m_before;
};

struct RouteContext {
  Router &router;
  ServiceState &state;
};

inline constexpr unsigned kCodeOk = 200;
inline constexpr unsigned kCodeTokenInvalid = 8801;
inline constexpr unsigned kCodeTemplateNotConfigured = 81000001;

// {code, message, data} with HTTP status 200.
void SendEnvelope(httplib::Response &response, unsigned code, const std::string &message,
                  const Json::Value &data = Json::Value());
void SendData(httplib::Response &response, const Json::Value &data);
void SendJson(httplib::Response &response, const Json::Value &value);

// The session of the request's Token header; answers 8801 and gives nothing when the token
// is missing, unknown or expired.
std::optional<Session> RequireToken(ServiceState &state, const httplib::Request &request,
                                    httplib::Response &response);
// The request body as JSON; answers code 400 and gives nothing when it is not JSON.
std::optional<Json::Value> RequireJsonBody(const httplib::Request &request,
                                           httplib::Response &response);

std::string CompactText(const Json::Value &value);
std::optional<Json::Value> ParseText(const std::string &text);

} // namespace devserver
