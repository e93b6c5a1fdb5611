// The template client's WebSocket server: listens on loopback, takes each browser's requests
// (one JSON object a message) into the shared context's queue for the worker, answers what it
// can itself, and publishes the worker's replies to every connection of the request's client
// id. Everything but publishResult runs on the server thread, one event loop.
#pragma once

#include "app_config.h"
#include "topics.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace boost::asio {
class io_context;
}

class AppContext;

// What the server keeps with each connection.
struct PerSocketData {
  std::string clientId; // from the query of the connection's URL
};

// Fixed limits of a connection.
inline constexpr std::size_t kMaxMessageBytes = 100u << 20;   // larger closes with 1009
inline constexpr std::size_t kBackpressureBytes = 200u << 20; // queued beyond this: dropped
inline constexpr int kIdleTimeoutSeconds = 120;               // pinged meanwhile

class Server {
public:
  explicit Server(AppContext &context);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Starts the server thread on the configuration's host and port; returns at once.
  void start(const AppConfig &config);
  // The server thread: listens, then serves until end().
  void run();
  // Any thread: hands the reply to the server thread for every connection of the client id.
  void publishResult(const std::string &clientId, const nlohmann::json &result);
  // Stops the event loop and waits for the server thread.
  void end();
  // Waits until the server has tried to listen: the port it listens on, or nothing.
  std::optional<std::uint16_t> waitUntilListening();

  // Connection handlers, on the server thread.
  // The connection's data when the request may upgrade; nothing refuses it (403).
  std::optional<PerSocketData> OnUpgrade(std::string_view target,
                                         std::optional<std::string_view> origin);
  void OnOpen(const std::shared_ptr<class Session> &session);
  void OnMessage(Session &session, std::string_view message);
  void OnClose(Session &session);
  void OnListen(bool listening, std::uint16_t port);

private:
  AppContext &m_context;
  AppConfig m_config;
  std::thread m_thread;
  std::unique_ptr<boost::asio::io_context> m_loop;
  Topics m_topics;
  std::promise<std::optional<std::uint16_t>> m_listened;
  std::shared_future<std::optional<std::uint16_t>> m_listening;
};
