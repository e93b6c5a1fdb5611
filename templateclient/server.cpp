#include "server.h"

#include "app_context.h"
#include "app_log.h"
#include "listen_address.h"
#include "logged_request.h"
#include "protocol.h"
#include "session.h"
#include "upgrade_checks.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>

#include <sys/resource.h>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Keys made for a second connection of a client id carry this character, which no accepted
// client id holds.
constexpr char kKeySeparator = '\x1F';

// The name every connection once listened under: no client may take it.
constexpr char kReservedClientId[] = "broadcast";

// The busy reply, which a session gets when its request cannot be taken now.
void answerBusy(Session &session) {
  auto text = std::make_shared<const std::string>(
      protocol::replyText(protocol::errorReply(protocol::kBusy, protocol::kBusyText)));
  SPDLOG_ERROR("{0}", *text);
  session.send(std::move(text));
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Accepts connections on one address and starts a session for each.
class Listener : public std::enable_shared_from_this<Listener> {
public:
  Listener(asio::io_context &loop, Server &server) : m_acceptor(loop), m_server(server) {}

  // Opens, binds and listens; the error when it could not.
  boost::system::error_code listen(const tcp::endpoint &endpoint) {
    boost::system::error_code error;
    m_acceptor.open(endpoint.protocol(), error);
    if (!error && endpoint.address().is_v6())
      m_acceptor.set_option(asio::ip::v6_only(true), error);
    if (!error)
      m_acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
      m_acceptor.bind(endpoint, error);
    if (!error)
      m_acceptor.listen(asio::socket_base::max_listen_connections, error);
    return error;
  }

  std::uint16_t port() const {
    boost::system::error_code error;
    return m_acceptor.local_endpoint(error).port();
  }

  void accept() {
    m_acceptor.async_accept(
        [self = shared_from_this()](boost::system::error_code error, tcp::socket socket) {
          if (error == asio::error::operation_aborted)
            return;
          if (error) {
            // Out of descriptors (or another failure that would repeat at once): wait before
            // the next try instead of spinning.
            if (!self->m_failing)
              SPDLOG_WARN("accepting a connection failed: {0}; trying again shortly",
                          error.message());
            self->m_failing = true;
            self->m_retry.expires_after(kAcceptRetry);
            self->m_retry.async_wait([self](boost::system::error_code waited) {
              if (waited != asio::error::operation_aborted)
                self->accept();
            });
            return;
          }
          self->m_failing = false;
          bool accepted = self->m_server.acceptsAnotherSession();
          if (!accepted) {
            // A connection that has sent nothing, or no request for longest, gives way.
            accepted = self->m_server.makeRoom();
            if (!self->m_full)
              SPDLOG_WARN("{0} connections are open; each further one takes the place of one "
                          "that has sent nothing yet or no request for longest, or is refused",
                          self->m_server.maxSessions());
            self->m_full = true;
          }
          // Else refused before the descriptors run out: the socket closes with this scope.
          if (accepted)
            std::make_shared<Session>(std::move(socket), self->m_server)->start();
          if (self->m_server.acceptsAnotherSession())
            self->m_full = false;
          self->accept();
        });
  }

private:
  static constexpr auto kAcceptRetry = std::chrono::milliseconds(200);

  tcp::acceptor m_acceptor;
  asio::steady_timer m_retry{m_acceptor.get_executor()};
  Server &m_server;
  bool m_failing = false; // logged once until an accept succeeds
  bool m_full = false;    // logged once until a connection is taken again
};

} // namespace

Server::Server(AppContext &context) : m_context(context), m_listening(m_listened.get_future()) {}

Server::~Server() { end(); }

void Server::start(const AppConfig &config, const ConnectionLimits &limits) {
  SPDLOG_INFO("Starting uWS Server...");
  m_config = config;
  m_limits = limits;
  // Each connection holds a descriptor: half the process's allowance at most, so that the
  // files, the images and the scanner still get theirs.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    m_limits.maxSessions =
        std::min(limits.maxSessions,
                 std::max(4, static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 2, 1 << 20))));
  m_loop = std::make_unique<asio::io_context>(1);
  m_thread = std::thread([this] { run(); });
}

void Server::run() {
  asio::io_context &loop = *m_loop;
  std::uint16_t port = m_config.server_port;
  bool listening = false;
  for (const auto &address : listenAddresses(m_config.server_host)) {
    auto listener = std::make_shared<Listener>(loop, *this);
    if (const auto error = listener->listen(tcp::endpoint(address, port))) {
      SPDLOG_WARN("cannot listen on {0} port {1}: {2}", address.to_string(), port, error.message());
      continue;
    }
    port = listener->port(); // a port 0 is chosen by the first address, then kept
    listener->accept();
    listening = true;
  }
  OnListen(listening, port);
  loop.run();
}

void Server::OnListen(bool listening, std::uint16_t port) {
  if (listening)
    SPDLOG_INFO("listening on host {0} port {1}", m_config.server_host, port);
  else
    SPDLOG_WARN("failed to listen on host {0} port {1}", m_config.server_host, port);
  m_listened.set_value(listening ? std::optional<std::uint16_t>(port) : std::nullopt);
}

std::optional<std::uint16_t> Server::waitUntilListening() { return m_listening.get(); }

std::variant<PerSocketData, UpgradeRefusal>
Server::OnUpgrade(const std::shared_ptr<Session> &session, std::string_view target,
                  std::optional<std::string_view> origin) {
  if (origin && !isAllowedOrigin(*origin, m_config.allowed_origins)) {
    SPDLOG_WARN("refused a connection from origin {0}", *origin);
    return UpgradeRefusal{403, "origin not allowed"};
  }
  PerSocketData data{clientIdFromTarget(target), {}};
  if (data.clientId == kReservedClientId) {
    SPDLOG_WARN("refused a connection that calls itself {0}", kReservedClientId);
    return UpgradeRefusal{403, "reserved client id"};
  }
  if (hasControlCharacter(data.clientId)) {
    SPDLOG_WARN("refused a connection whose client id holds control characters");
    return UpgradeRefusal{400, "bad client id"};
  }
  std::erase_if(m_clients, [](const auto &client) { return client.second.expired(); });
  data.clientKey = data.clientId;
  for (unsigned serial = 1; m_clients.count(data.clientKey) != 0; ++serial)
    data.clientKey = data.clientId + kKeySeparator + std::to_string(serial);
  m_clients.emplace(data.clientKey, session);
  // A key is free only once its last connection has gone; what a request of that connection
  // stored after it went is not the new one's.
  m_context.forgetImages(data.clientKey);
  return data;
}

bool Server::acceptsAnotherSession() const { return m_liveSessions < m_limits.maxSessions; }

void Server::sessionStarted(const std::shared_ptr<Session> &session) {
  ++m_liveSessions;
  std::erase_if(m_sessions, [](const auto &started) { return started.expired(); });
  m_sessions.push_back(session);
}

bool Server::makeRoom() {
  // Oldest first: a socket that has sent nothing for longest.
  for (const auto &started : m_sessions)
    if (const auto session = started.lock(); session && session->silentBeforeUpgrade()) {
      session->drop();
      return true;
    }
  std::shared_ptr<Session> quietest;
  std::chrono::steady_clock::time_point since;
  for (const auto &started : m_sessions)
    if (const auto session = started.lock())
      if (const auto silent = session->silentSince(); silent && (!quietest || *silent < since)) {
        quietest = session;
        since = *silent;
      }
  if (!quietest)
    return false;
  // Not logged one by one: the listener's line says it once for a run of them.
  quietest->drop();
  return true;
}

void Server::OnOpen(const std::shared_ptr<Session> &session) {
  SPDLOG_INFO("new client({0}) connected.", session->data().clientId);
}

void Server::OnMessage(Session &session, std::string message, bool large) {
  SPDLOG_INFO("message from client({0}), {1} bytes", session.data().clientId, message.size());
  if (m_context.isBusy()) {
    if (large)
      releaseLargeSlot();
    answerBusy(session);
    return;
  }
  // Parsed on the worker, within bounds: this thread keeps serving the other connections.
  ClientRequest request;
  request.clientId = session.data().clientKey;
  request.connection = session.weak_from_this();
  request.text = std::move(message);
  request.large = large;
  m_context.queueRequest(std::move(request));
}

bool Server::takeLargeSlot(const std::shared_ptr<Session> &session) {
  if (!m_largeSlotTaken) {
    m_largeSlotTaken = true;
    return true;
  }
  // One waits: a line of them would put the last one minutes back.
  if (const auto previous = std::exchange(m_largeSlotWaiter, session)) {
    SPDLOG_WARN("client({0}) gives its turn to send a large message to client({1}).",
                previous->data().clientId, session->data().clientId);
    answerBusy(*previous);
    previous->closeAfterReplies();
  }
  return false;
}

void Server::releaseLargeSlot() {
  m_largeSlotTaken = false;
  if (m_ending)
    return;
  if (const std::shared_ptr<Session> next = std::move(m_largeSlotWaiter)) {
    m_largeSlotWaiter.reset();
    m_largeSlotTaken = true;
    next->resumeLargeMessage();
  }
}

void Server::endLargeSlotWait(const std::shared_ptr<Session> &session) {
  if (m_largeSlotWaiter != session)
    return;
  m_largeSlotWaiter.reset();
  SPDLOG_WARN("client({0}) waited too long for its turn to send a large message.",
              session->data().clientId);
  answerBusy(*session);
  session->closeAfterReplies();
}

void Server::OnClose(Session &session) {
  SPDLOG_INFO("client({0}) closed.", session.data().clientId);
  // Its images go with it: a later connection of the same id starts empty.
  m_context.forgetImages(session.data().clientKey);
}

void Server::publishResult(const std::weak_ptr<Session> &connection, const nlohmann::json &result,
                           bool releasesLargeSlot) {
  if (!m_loop)
    return;
  auto text = std::make_shared<const std::string>(protocol::replyText(result));
  asio::post(*m_loop, [this, connection, releasesLargeSlot, text = std::move(text)] {
    if (const auto session = connection.lock()) {
      SPDLOG_INFO("publish result to client({0})", session->data().clientId);
      session->send(text);
    }
    if (releasesLargeSlot)
      releaseLargeSlot();
  });
}

void Server::end() {
  if (!m_thread.joinable())
    return;
  SPDLOG_INFO("Stopping uWS Server...");
  m_loop->stop();
  m_thread.join();
  m_ending = true;
  m_largeSlotWaiter.reset();
  m_sessions.clear();
  m_loop.reset(); // closes the connections
}
