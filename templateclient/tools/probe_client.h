// A WebSocket client of the template client's server, for briselprobe and the tests: it
// connects over loopback with an optional Origin, sends messages and collects the replies
// as they arrive.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class ProbeClient {
public:
  ProbeClient();

  // Connects to 127.0.0.1 on the port and upgrades with the target ("/?clientId=..."): 101
  // when upgraded, the HTTP status of a refused upgrade (403), 0 when nothing answered.
  int connect(std::uint16_t port, const std::string &target,
              const std::optional<std::string> &origin = std::nullopt);
  // Sends one text message; false when the connection failed meanwhile.
  bool send(const std::string &message);
  // The next message received within the time; nothing when none came or the connection is
  // closed.
  std::optional<std::string> read(std::chrono::milliseconds timeout);
  // Waits up to the time for the connection to close; true when it did.
  bool waitClosed(std::chrono::milliseconds timeout);

  bool isOpen() const { return m_open; }
  // How the server closed the connection (code 0 when it did not say).
  const boost::beast::websocket::close_reason &closeReason() const { return m_closeReason; }

  // "/?clientId=" and the id, percent-encoded.
  static std::string targetFor(const std::string &clientId);

private:
  void readNext();

  boost::asio::io_context m_io;
  boost::beast::websocket::stream<boost::beast::tcp_stream> m_socket;
  boost::beast::flat_buffer m_buffer;
  std::deque<std::string> m_inbox;
  boost::beast::websocket::close_reason m_closeReason;
  bool m_open = false;
};
