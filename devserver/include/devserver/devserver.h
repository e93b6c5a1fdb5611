// A local stand-in of the marking platform for tests and demos: its REST services
// (passport, platform, mark, exam, business-log, update), the object-storage service and the
// chat robot, over HTTP and, with certificate files, HTTPS. Seeded from one JSON fixture and
// stateful: what is posted is seen by later queries. Reset() goes back to the fixture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace devserver {

class ServiceState;

struct TlsFiles {
  std::string certFile; // PEM, the leaf first then its chain
  std::string keyFile;
};

struct Options {
  std::string host = "127.0.0.1";
  int httpPort = 0; // 0: any free port
  // Also serve HTTPS with these files.
  std::optional<TlsFiles> tls;
  int httpsPort = 0;
};

struct RecordedRequest {
  std::string scheme; // "http" or "https"
  std::string method;
  std::string path; // without the query
  std::map<std::string, std::string> query;
  std::multimap<std::string, std::string> headers; // names in lower case
  std::string body;

  // The first header of the name (any case), or empty.
  std::string Header(const std::string &name) const;
  std::string Query(const std::string &name) const;
  // The body parsed as JSON (null when it is not).
  Json::Value JsonBody() const;
  // One JSON line with tokens, passwords and keys replaced by "***".
  std::string MaskedJsonLine() const;
};

// A scripted fault: answers requests to `path` (all paths when empty) instead of the route,
// `times` times (-1: until cleared).
struct Fault {
  enum class Kind {
    Status,   // this HTTP status with an empty body
    Body,     // HTTP 200 with this raw body
    Envelope, // HTTP 200 with {code, message, data: null}
    Delay,    // the route answers as usual, `delayMs` late (a slow platform, a time-out)
    SlowBody, // HTTP 200 with this raw body, its second half `delayMs` after its first
  };
  std::string path;
  Kind kind = Kind::Status;
  int status = 500;
  std::string body;
  unsigned code = 500;
  std::string message;
  int times = 1;
  int delayMs = 0;

  static Fault Status(std::string path, int status, int times = 1) {
    Fault fault;
    fault.path = std::move(path);
    fault.kind = Kind::Status;
    fault.status = status;
    fault.times = times;
    return fault;
  }
  static Fault Body(std::string path, std::string body, int times = 1) {
    Fault fault;
    fault.path = std::move(path);
    fault.kind = Kind::Body;
    fault.body = std::move(body);
    fault.times = times;
    return fault;
  }
  static Fault Envelope(std::string path, unsigned code, std::string message, int times = 1) {
    Fault fault;
    fault.path = std::move(path);
    fault.kind = Kind::Envelope;
    fault.code = code;
    fault.message = std::move(message);
    fault.times = times;
    return fault;
  }
  static Fault SlowBody(std::string path, std::string body, int delayMs, int times = 1) {
    Fault fault;
    fault.path = std::move(path);
    fault.kind = Kind::SlowBody;
    fault.body = std::move(body);
    fault.delayMs = delayMs;
    fault.times = times;
    return fault;
  }
  static Fault Delay(std::string path, int delayMs, int times = 1) {
    Fault fault;
    fault.path = std::move(path);
    fault.kind = Kind::Delay;
    fault.delayMs = delayMs;
    fault.times = times;
    return fault;
  }
};

class DevServer {
public:
  DevServer();
  ~DevServer();
  DevServer(const DevServer &) = delete;
  DevServer &operator=(const DevServer &) = delete;

  // Throws std::runtime_error when the fixture is unusable or a port cannot be bound.
  void Start(const Json::Value &fixture, const Options &options = {});
  // Reads a fixture file; its "objectFiles" ({key: file beside the fixture}) become stored
  // objects ("objects": {key: base64}), which Start() and Reset() put into the object store.
  static Json::Value LoadFixture(const std::filesystem::path &file);
  void Stop();

  int Port() const;      // HTTP
  int HttpsPort() const; // 0 without TLS
  // "http://host:port" (or https) followed by the service's path, e.g. "/passport".
  std::string BaseUrl(const std::string &servicePath, bool https = false) const;

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string &path) const;
  void ClearRequests();
  // Called for every request as it arrives (on the server's threads).
  void SetRequestListener(std::function<void(const RecordedRequest &)> listener);

  void AddFault(Fault fault);
  void ClearFaults();

  // Back to the fixture: state, tokens, recorded requests and faults.
  void Reset();

  // The live state, for tests' checks and for routes.
  ServiceState &State();

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

} // namespace devserver
