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

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr char kBroadcastTopic[] = "broadcast";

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
          if (!error)
            std::make_shared<Session>(std::move(socket), self->m_server)->start();
          self->accept();
        });
  }

private:
  tcp::acceptor m_acceptor;
  Server &m_server;
};

} // namespace

Server::Server(AppContext &context) : m_context(context), m_listening(m_listened.get_future()) {}

Server::~Server() { end(); }

void Server::start(const AppConfig &config) {
  SPDLOG_INFO("Starting uWS Server...");
  m_config = config;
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

std::optional<PerSocketData> Server::OnUpgrade(std::string_view target,
                                               std::optional<std::string_view> origin) {
  if (origin && !isAllowedOrigin(*origin, m_config.allowed_origins)) {
    SPDLOG_WARN("refused a connection from origin {0}", *origin);
    return std::nullopt;
  }
  return PerSocketData{clientIdFromTarget(target)};
}

void Server::OnOpen(const std::shared_ptr<Session> &session) {
  m_topics.subscribe(session->data().clientId, session);
  m_topics.subscribe(kBroadcastTopic, session);
  SPDLOG_INFO("new client({0}) connected.", session->data().clientId);
}

void Server::OnMessage(Session &session, std::string_view message) {
  const std::string &clientId = session.data().clientId;
  SPDLOG_INFO("message from client({0})", clientId);
  nlohmann::json reply;
  nlohmann::json request = nlohmann::json::parse(message, nullptr, false);
  if (request.is_discarded()) {
    reply = protocol::errorReply(protocol::kBadMessage, protocol::kNotJsonText);
  } else if (!request.is_object()) {
    reply = protocol::errorReply(protocol::kBadMessage, protocol::kNotObjectText);
  } else if (m_context.isBusy()) {
    reply = protocol::errorReply(protocol::kBusy, protocol::kBusyText);
  } else {
    m_context.queueRequest(ClientRequest{clientId, std::move(request), message.size(),
                                         std::string(message.substr(0, kLoggedTextBytes + 4))});
    return;
  }
  auto text = std::make_shared<const std::string>(protocol::replyText(reply));
  SPDLOG_ERROR("{0}", *text);
  session.send(std::move(text));
}

void Server::OnClose(Session &session) {
  SPDLOG_INFO("client({0}) closed.", session.data().clientId);
  m_topics.unsubscribe(session.data().clientId, &session);
  m_topics.unsubscribe(kBroadcastTopic, &session);
}

void Server::publishResult(const std::string &clientId, const nlohmann::json &result) {
  SPDLOG_INFO("publish result to client({0})", clientId);
  if (!m_loop)
    return;
  auto text = std::make_shared<const std::string>(protocol::replyText(result));
  asio::post(*m_loop, [this, clientId, text = std::move(text)] {
    for (const auto &session : m_topics.subscribers(clientId))
      session->send(text);
  });
}

void Server::end() {
  if (!m_thread.joinable())
    return;
  SPDLOG_INFO("Stopping uWS Server...");
  m_loop->stop();
  m_thread.join();
  m_loop.reset(); // closes the connections
}
