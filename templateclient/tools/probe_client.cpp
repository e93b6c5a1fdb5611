/*
 * Runs a WebSocket client without a thread of its own: completions happen only while connect,
 * send, read or waitClosed drives m_io. After the upgrade one read is kept pending and renews
 * itself, so messages that arrive during a send or a wait collect in m_inbox until read takes them
 * in order. A failed read ends that chain, clears m_open and stores the close reason.
 */
#include "probe_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <cstdio>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

ProbeClient::ProbeClient() : m_socket(m_io) {}

std::string ProbeClient::targetFor(const std::string &clientId) {
  std::string target = "/?clientId=";
  // Percent-encodes all but the unreserved characters: "a b" becomes "a%20b". The unsigned type
  // keeps bytes above 127 valid for isalnum and at two hex digits.
  for (const unsigned char c : clientId) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      target += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      target += escaped;
    }
  }
  return target;
}

int ProbeClient::connect(std::uint16_t port, const std::string &target,
                         const std::optional<std::string> &origin) {
  beast::error_code error;
  beast::get_lowest_layer(m_socket).socket().connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
  if (error)
    return 0;
  m_socket.set_option(websocket::stream_base::decorator([origin](websocket::request_type &request) {
    if (origin)
      request.set(beast::http::field::origin, *origin);
  }));
  // 0 lifts the size limit on incoming messages.
  m_socket.read_message_max(0);
  websocket::response_type response;
  // The asynchronous handshake hands back a refused upgrade's response; the blocking one
  // does not.
  bool done = false;
  m_socket.async_handshake(response, "127.0.0.1:" + std::to_string(port), target,
                           [&](beast::error_code result) {
                             error = result;
                             done = true;
                           });
  while (!done && m_io.run_one() > 0) {
  }
  // An io_context that ran out of work stays stopped, and later runs would return at once without
  // this.
  m_io.restart();
  if (error)
    return response.result_int();
  m_open = true;
  readNext();
  return 101;
}

void ProbeClient::readNext() {
  m_socket.async_read(m_buffer, [this](beast::error_code error, std::size_t) {
    if (error) {
      m_open = false;
      m_closeReason = m_socket.reason();
      return;
    }
    m_inbox.push_back(beast::buffers_to_string(m_buffer.data()));
    // Emptied before the next read, which would otherwise append to this message.
    m_buffer.consume(m_buffer.size());
    readNext();
  });
}

bool ProbeClient::send(const std::string &message) {
  if (!m_open)
    return false;
  bool done = false;
  beast::error_code result;
  m_socket.text(true);
  // The buffer only refers to message, so the loop below must not return before the write
  // completes.
  m_socket.async_write(asio::buffer(message), [&](beast::error_code error, std::size_t) {
    result = error;
    done = true;
  });
  while (!done && m_io.run_one() > 0) {
  }
  m_io.restart();
  return done && !result;
}

std::optional<std::string> ProbeClient::read(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (m_inbox.empty() && m_open && std::chrono::steady_clock::now() < end)
    if (m_io.run_one_until(end) == 0)
      m_io.restart();
  // Checked after the wait and apart from m_open, so queued messages can still be read after a
  // close or with a timeout of 0.
  if (m_inbox.empty())
    return std::nullopt;
  std::string message = std::move(m_inbox.front());
  m_inbox.pop_front();
  return message;
}

bool ProbeClient::waitClosed(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (m_open && std::chrono::steady_clock::now() < end)
    if (m_io.run_one_until(end) == 0)
      m_io.restart();
  return !m_open;
}
