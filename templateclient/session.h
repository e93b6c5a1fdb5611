// One browser connection: reads the upgrade request (refusing foreign origins), accepts the
// WebSocket, hands each whole message to the server and writes the text frames queued for it.
// Server thread only.
#pragma once

#include "server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class Session : public std::enable_shared_from_this<Session> {
public:
  Session(boost::asio::ip::tcp::socket socket, Server &server);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Reads the upgrade request and goes on from there.
  void start();
  // Queues a text frame; dropped when the connection is gone or has too much queued.
  void send(std::shared_ptr<const std::string> text);

  const PerSocketData &data() const { return m_data; }
  // Nothing of an upgrade request has come yet: a socket that may give way to a newcomer.
  bool silentBeforeUpgrade() const;
  // Since when it has sent no request (pings are none); nothing when it may not give way: it
  // has sent nothing at all yet, it sends a large message or waits to, or it has gone.
  std::optional<std::chrono::steady_clock::time_point> silentSince() const;
  // Closes the connection, whose place is free at once; the pending operation ends, and the
  // session with it.
  void drop();
  // The large-message slot is this session's now: reading goes on.
  void resumeLargeMessage();
  // Its message is not read: after the replies queued (a busy answer), the connection closes.
  void closeAfterReplies();

private:
  void onHeard(boost::beast::error_code error);
  void onRequest(boost::beast::error_code error);
  void refuse(boost::beast::http::status status, std::string reason);
  void onAccept(boost::beast::error_code error);
  void readMore();
  void onRead(boost::beast::error_code error, std::size_t bytes);
  void closeTooBig();
  // The slot is this session's: its message must keep arriving (see onPace).
  void holdLargeSlot();
  void armPace();
  void onPace();
  void waitForLargeSlot();
  // While it waits for the large-message slot it reads nothing, so it hears no pong: its
  // silence is not counted then.
  void setIdleTimeout(bool counted);
  void writeNext();
  void onWrite(boost::beast::error_code error);
  void closeWithReason(); // busy: try again later
  void closed();

  Server &m_server;
  boost::beast::websocket::stream<boost::beast::tcp_stream> m_socket;
  boost::beast::flat_buffer m_buffer; // the request, then the message being received
  boost::beast::http::request_parser<boost::beast::http::string_body> m_request;
  boost::beast::http::response<boost::beast::http::string_body> m_refusal;
  std::deque<std::shared_ptr<const std::string>> m_outbox;
  std::size_t m_outboxBytes = 0;
  PerSocketData m_data;
  bool m_holdsPlace = true; // counted among the server's sessions
  bool m_heard = false;     // the first bytes of its upgrade request have come
  bool m_awaitsUpgrade = true;
  bool m_open = false;
  bool m_closing = false;
  bool m_holdsLargeSlot = false;
  bool m_waitsForLargeSlot = false;
  // The time bound of its present step: the upgrade request, the wait for the large-message
  // slot, the pace of its large message.
  boost::asio::steady_timer m_timer;
  std::size_t m_bytesAtLastPace = 0; // of the message, at the last check of its pace
  std::chrono::steady_clock::time_point m_slotTaken;
  std::chrono::steady_clock::time_point m_lastRequest; // the last bytes of a message
};
