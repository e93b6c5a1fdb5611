/*
 * Runs an HTTP server and, when TLS options are given, an HTTPS server beside it, both answering
 * from one ServiceState. Start builds the state, registers the routes through a Router and gives
 * each server a thread. A request that matches a route first passes Impl::Before, which records
 * it, tells the listener and may answer it from a scripted fault; otherwise the route's handler
 * runs. Server threads and callers share the records, faults and listener under one mutex. Stop
 * ends the threads but keeps the state and the records readable.
 */
#include <devserver/devserver.h>

#include <devserver/router.h>
#include <devserver/state.h>

#include "masking.h"
#include "routes.h"

#include <net/crypto.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace devserver {

// Lower-cases the asked name because Before stores header names in lower case. A missing header
// and an empty one both give an empty string.
std::string RecordedRequest::Header(const std::string &name) const {
  std::string lower = name;
  for (char &c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = headers.find(lower);
  return found != headers.end() ? found->second : std::string();
}

std::string RecordedRequest::Query(const std::string &name) const {
  const auto found = query.find(name);
  return found != query.end() ? found->second : std::string();
}

// Null stands both for a body that does not parse and for the JSON text null; code that must tell
// them apart has to call ParseText itself.
Json::Value RecordedRequest::JsonBody() const { return ParseText(body).value_or(Json::Value()); }

std::string RecordedRequest::MaskedJsonLine() const {
  Json::Value line(Json::objectValue);
  line["scheme"] = scheme;
  line["method"] = method;
  line["path"] = path;
  Json::Value queryObject(Json::objectValue);
  for (const auto &[name, value] : query)
    queryObject[name] = IsSecretName(name) ? std::string(kMasked) : value;
  line["query"] = queryObject;
  Json::Value headerObject(Json::objectValue);
  for (const auto &[name, value] : headers)
    headerObject[name] = IsSecretName(name) ? std::string(kMasked) : value;
  line["headers"] = headerObject;
  // Masking works by member name, so a body that does not parse cannot be masked. Only its size
  // goes into the line then.
  if (const auto parsed = ParseText(body))
    line["body"] = MaskedJson(*parsed);
  else
    line["bodyBytes"] = static_cast<Json::UInt64>(body.size());
  return CompactText(line);
}

namespace {

// The first half of the body goes out at once, the rest after the pause.
void SendSlowBody(httplib::Response &response, std::string body, std::chrono::milliseconds pause) {
  // The provider runs after the handler has returned, so the text is held by a shared pointer that
  // the lambda copies.
  auto text = std::make_shared<const std::string>(std::move(body));
  response.status = 200;
  response.set_content_provider(
      text->size(), "application/json;charset=UTF-8",
      [text, pause](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        // For 11 bytes half is 5: the first call sends bytes 0 to 4, the next starts at offset 5,
        // sleeps and sends the other 6. A one-byte body has half 0, so the pause comes before it.
        const std::size_t half = text->size() / 2;
        if (offset < half)
          return sink.write(text->data() + offset, half - offset);
        if (offset == half)
          std::this_thread::sleep_for(pause);
        return sink.write(text->data() + offset, length);
      });
}

} // namespace

struct DevServer::Impl {
  Options options;
  std::unique_ptr<ServiceState> state;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<httplib::SSLServer> https;
  std::vector<std::thread> threads;
  int httpPort = 0;
  int httpsPort = 0;

  // Guards requests, faults and listener. The servers, ports, state pointer and thread list have
  // no lock, so Start and Stop must not overlap with each other or with calls that read those.
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::vector<Fault> faults;
  std::function<void(const RecordedRequest &)> listener;

  // Records the request and answers it when a fault is scripted for it.
  bool Before(const std::string &scheme, const httplib::Request &request,
              httplib::Response &response) {
    RecordedRequest recorded{scheme, request.method, request.path, {}, {}, request.body};
    for (const auto &[name, value] : request.params)
      recorded.query.emplace(name, value);
    for (const auto &[name, value] : request.headers) {
      std::string lower = name;
      for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      recorded.headers.emplace(lower, value);
    }
    // The listener and the fault are copied out under the lock and used after it is released. A
    // listener may therefore call Requests or AddFault without deadlock, and a delay does not hold
    // up other requests.
    std::function<void(const RecordedRequest &)> notify;
    std::optional<Fault> fault;
    {
      std::lock_guard lock(mutex);
      requests.push_back(recorded);
      notify = listener;
      // The oldest matching fault wins, and a fault with an empty path matches any request. Only
      // one fault is used per request.
      for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it->path.empty() && it->path != request.path)
          continue;
        // Copied before the countdown, since erase destroys the entry. With times 2 the first hit
        // leaves 1 and the second reaches 0 and removes it; a fault whose times starts at 0 stays
        // until it is cleared.
        fault = *it;
        if (it->times > 0 && --it->times == 0)
          faults.erase(it);
        break;
      }
    }
    if (notify)
      notify(recorded);
    if (!fault)
      return false;
    // A delay only postpones the answer: returning false lets the route's own handler run after
    // the sleep.
    if (fault->kind == Fault::Kind::Delay) {
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
      return false;
    }
    switch (fault->kind) {
    case Fault::Kind::Status:
      response.status = fault->status;
      break;
    case Fault::Kind::Body:
      response.status = 200;
      response.set_content(fault->body, "application/json;charset=UTF-8");
      break;
    case Fault::Kind::Envelope:
      // The failure lies in the envelope's code; the HTTP status is still 200.
      SendEnvelope(response, fault->code, fault->message);
      break;
    case Fault::Kind::SlowBody:
      SendSlowBody(response, fault->body, std::chrono::milliseconds(fault->delayMs));
      break;
    case Fault::Kind::Delay:
      break;
    }
    // True tells the Router's wrapper to skip the route's handler, which would otherwise overwrite
    // the faulty answer.
    return true;
  }
};

DevServer::DevServer() : m_impl(std::make_unique<Impl>()) {}

// The threads must be joined before the Impl goes, because destroying a joinable std::thread ends
// the process.
DevServer::~DevServer() { Stop(); }

Json::Value DevServer::LoadFixture(const std::filesystem::path &file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream)
    throw std::runtime_error("cannot read the fixture " + file.string());
  std::stringstream text;
  text << stream.rdbuf();
  auto fixture = ParseText(text.str());
  if (!fixture)
    throw std::runtime_error("the fixture " + file.string() + " is not JSON");
  // Stored objects named by files beside the fixture ("objectFiles": {key: file}) are kept
  // as the base64 text the state seeds its store from ("objects": {key: text}).
  const Json::Value files = (*fixture)["objectFiles"];
  // The lookup above made a copy, so the names survive the removal. If the fixture had no such
  // member, that lookup added a null one, which goes here too, and the loop then finds no names.
  fixture->removeMember("objectFiles");
  for (const std::string &key : files.getMemberNames()) {
    // Relative names are resolved against the fixture's directory, not the working directory.
    const std::filesystem::path path = file.parent_path() / files[key].asString();
    std::ifstream object(path, std::ios::binary);
    if (!object)
      throw std::runtime_error("cannot read the object file " + path.string());
    std::stringstream bytes;
    bytes << object.rdbuf();
    (*fixture)["objects"][key] = net::Base64Encode(bytes.str());
  }
  return *fixture;
}

void DevServer::Start(const Json::Value &fixture, const Options &options) {
  // Ends the handlers of an earlier run before the state they refer to is replaced. Recorded
  // requests, faults and the listener carry over into the new run.
  Stop();
  Impl &impl = *m_impl;
  impl.options = options;
  impl.state = std::make_unique<ServiceState>(fixture);
  impl.http = std::make_unique<httplib::Server>();
  std::vector<ServerEntry> servers{{impl.http.get(), "http"}};
  if (options.tls) {
    impl.https = std::make_unique<httplib::SSLServer>(options.tls->certFile.c_str(),
                                                      options.tls->keyFile.c_str());
    if (!impl.https->is_valid())
      throw std::runtime_error("cannot use the certificate " + options.tls->certFile);
    servers.push_back({impl.https.get(), "https"});
  }
  Router router(servers, [&impl](const std::string &scheme, const httplib::Request &request,
                                 httplib::Response &response) {
    return impl.Before(scheme, request, response);
  });
  // The router and this context are locals, but the handlers outlive them. Wrapped copies the
  // hook, and handlers must capture the ServiceState, not the context.
  RouteContext context{router, *impl.state};
  AddAllRoutes(context);
  // Last: what no service knows is recorded and answered 404.
  const Handler unknown = [](const httplib::Request &, httplib::Response &response) {
    response.status = 404;
  };
  // httplib takes the first registered pattern that matches, so these must follow the services'
  // routes. Without them an unknown path would never reach Before and would not be recorded.
  router.Get(".*", unknown);
  router.Post(".*", unknown);
  router.Put(".*", unknown);
  router.Delete(".*", unknown);

  auto bind = [&](httplib::Server &server, int port) {
    // Port 0 lets the system choose a free port, and the number it chose is returned. A fixed port
    // is returned as given, or becomes -1 when binding fails.
    const int bound = port == 0 ? server.bind_to_any_port(options.host)
                                : (server.bind_to_port(options.host, port) ? port : -1);
    if (bound <= 0)
      throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(port));
    return bound;
  };
  // A stop() before the accept loop runs would be lost: wait until it does.
  auto serve = [&](httplib::Server &server) {
    // listen_after_bind blocks until the server is stopped, so it needs its own thread.
    impl.threads.emplace_back([&server] { server.listen_after_bind(); });
    while (!server.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  impl.httpPort = bind(*impl.http, options.httpPort);
  serve(*impl.http);
  if (impl.https) {
    impl.httpsPort = bind(*impl.https, options.httpsPort);
    serve(*impl.https);
  }
}

// Both servers are told to stop first, then the threads are joined, and only then are the servers
// destroyed, as the threads still use them. A second call finds null pointers and no threads and
// does nothing.
void DevServer::Stop() {
  Impl &impl = *m_impl;
  if (impl.http)
    impl.http->stop();
  if (impl.https)
    impl.https->stop();
  for (std::thread &thread : impl.threads)
    thread.join();
  impl.threads.clear();
  impl.http.reset();
  impl.https.reset();
  impl.httpPort = 0;
  impl.httpsPort = 0;
}

int DevServer::Port() const { return m_impl->httpPort; }

int DevServer::HttpsPort() const { return m_impl->httpsPort; }

std::string DevServer::BaseUrl(const std::string &servicePath, bool https) const {
  std::string host = m_impl->options.host;
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  return std::string(https ? "https://" : "http://") + host + ":" +
         std::to_string(https ? HttpsPort() : Port()) + servicePath;
}

std::vector<RecordedRequest> DevServer::Requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}

std::vector<RecordedRequest> DevServer::RequestsTo(const std::string &path) const {
  std::vector<RecordedRequest> found;
  // Requests returns a copy made under the lock, so moving elements out of it leaves the record
  // intact.
  for (RecordedRequest &request : Requests())
    if (request.path == path)
      found.push_back(std::move(request));
  return found;
}

void DevServer::ClearRequests() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->requests.clear();
}

// An empty function turns notification off. A request that has already copied the old listener may
// still call it after this returns.
void DevServer::SetRequestListener(std::function<void(const RecordedRequest &)> listener) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->listener = std::move(listener);
}

void DevServer::AddFault(Fault fault) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->faults.push_back(std::move(fault));
}

void DevServer::ClearFaults() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->faults.clear();
}

// Keeps the listener and the running servers. Before the first Start there is no state, and only
// the records and faults are cleared.
void DevServer::Reset() {
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
    m_impl->faults.clear();
  }
  if (m_impl->state)
    m_impl->state->Reset();
}

// Still works after Stop, but the next Start replaces the state and leaves earlier references
// dangling.
ServiceState &DevServer::State() {
  if (!m_impl->state)
    throw std::logic_error("the devserver has not been started");
  return *m_impl->state;
}

} // namespace devserver
