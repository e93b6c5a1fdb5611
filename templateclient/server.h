// The template client's WebSocket server: listens on loopback, takes each browser's requests
// (one JSON object a message) into the shared context's queue for the worker, answers what it
// can itself, and sends each of the worker's replies to the connection that asked. Everything
// but publishResult runs on the server thread, one event loop.
#pragma once

#include "app_config.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace boost::asio {
class io_context;
}

class AppContext;

// What the server keeps with each connection.
struct PerSocketData {
  std::string clientId; // from the query of the connection's URL
  // The key of its images: the client id, or when another live connection has that id, the
  // id with a suffix no request can name, so that no connection reaches another's images.
  std::string clientKey;
};

// Why an upgrade is refused: the HTTP status and its text.
struct UpgradeRefusal {
  int status;
  std::string reason;
};

// Fixed limits of a connection.
inline constexpr std::size_t kMaxMessageBytes = 100u << 20;   // larger closes with 1009
inline constexpr std::size_t kBackpressureBytes = 200u << 20; // queued beyond this: dropped
// A message growing past this size is received by one connection at a time; the others wait
// with their reading until it has been answered.
inline constexpr std::size_t kLargeMessageBytes = 1u << 20;

// The time bounds of connections and how many are served at once (tests shorten them).
struct ConnectionLimits {
  // To send the upgrade request, and to finish the WebSocket handshake.
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // Silence that closes a connection (pinged at half of it); a connection waiting for the
  // large-message slot reads nothing then, and is bounded by largeSlotWait instead.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
  // A message that holds the large-message slot must grow by the pace's bytes in every
  // period and end within the deadline, or its connection is closed and the slot goes to the
  // next: a stalled sender would otherwise keep every other page's image unread.
  std::chrono::milliseconds largeMessagePace = std::chrono::seconds(2);
  std::size_t largeMessagePaceBytes = 256 * 1024;
  std::chrono::milliseconds largeMessageDeadline = std::chrono::seconds(60);
  // One message waits for the slot, at most this long (past the holder's deadline and its
  // last pace check): it is answered busy then, or as soon as another comes to wait.
  std::chrono::milliseconds largeSlotWait = std::chrono::seconds(64);
  // The most connections served at once (fewer under a low descriptor limit).
  int maxSessions = 256;
};

class Server {
public:
  explicit Server(AppContext &context);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Starts the server thread on the configuration's host and port; returns at once.
  void start(const AppConfig &config, const ConnectionLimits &limits = {});
  // The server thread: listens, then serves until end().
  void run();
  // Any thread: hands the reply to the server thread for the connection (dropped when it has
  // gone).
  void publishResult(const std::weak_ptr<class Session> &connection, const nlohmann::json &result,
                     bool releasesLargeSlot = false);
  // Stops the event loop and waits for the server thread.
  void end();
  // Waits until the server has tried to listen: the port it listens on, or nothing.
  std::optional<std::uint16_t> waitUntilListening();

  const ConnectionLimits &limits() const { return m_limits; }
  // Server thread: sessions holding a place (counted by the sessions themselves), and whether
  // another may start.
  void sessionStarted(const std::shared_ptr<class Session> &session);
  void sessionEnded() { --m_liveSessions; }
  bool acceptsAnotherSession() const;
  int maxSessions() const { return m_limits.maxSessions; }
  // When all places are taken: closes the oldest connection that has sent nothing yet, else
  // the upgraded one that has sent no request for longest (pings are none), so that neither
  // idle sockets nor idle connections keep a page out; false when none may go.
  bool makeRoom();

  // Connection handlers, on the server thread.
  // The connection's data when the request may upgrade, else why it is refused.
  std::variant<PerSocketData, UpgradeRefusal>
  OnUpgrade(const std::shared_ptr<class Session> &session, std::string_view target,
            std::optional<std::string_view> origin);
  void OnOpen(const std::shared_ptr<class Session> &session);
  // A whole message, queued for the worker as text (it parses it); large when the session
  // held the large-message slot for it.
  void OnMessage(Session &session, std::string message, bool large);
  // Server thread: the slot for receiving a large message; false when another session holds
  // it, and the session is resumed (resumeLargeMessage) when its turn comes. One waits: the
  // one that waited before is answered busy and closed.
  bool takeLargeSlot(const std::shared_ptr<class Session> &session);
  void releaseLargeSlot();
  // The session has waited for the slot as long as it may: answered busy and closed.
  void endLargeSlotWait(const std::shared_ptr<class Session> &session);
  void OnClose(Session &session);
  void OnListen(bool listening, std::uint16_t port);

private:
  AppContext &m_context;
  AppConfig m_config;
  std::thread m_thread;
  std::unique_ptr<boost::asio::io_context> m_loop;
  // The connections by client key (server thread); a key is free again once its connection
  // has gone.
  std::map<std::string, std::weak_ptr<class Session>> m_clients;
  int m_liveSessions = 0;
  bool m_largeSlotTaken = false;
  std::shared_ptr<class Session> m_largeSlotWaiter;
  bool m_ending = false;
  ConnectionLimits m_limits;
  std::deque<std::weak_ptr<class Session>> m_sessions; // in the order they were accepted
  std::promise<std::optional<std::uint16_t>> m_listened;
  std::shared_future<std::optional<std::uint16_t>> m_listening;
};
