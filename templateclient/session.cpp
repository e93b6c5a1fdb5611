/*
 * Carries one connection through a chain of asynchronous steps, in which a completion handler
 * starts the next: first bytes, HTTP request, WebSocket accept, then a read loop beside a queue of
 * writes. Handlers of socket operations hold a shared_ptr, so the session lives while one is
 * pending and is destroyed when none follows; timer handlers hold weak pointers and do not prolong
 * it. Two flags record what the session owes the server, its place and the large-message slot, and
 * are cleared whenever either is given back or passed on, so that the destructor returns only what
 * is left.
 */
#include "session.h"

#include "app_log.h"

#include <chrono>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// The first protocol a browser offers, which the upgrade echoes.
std::string firstProtocol(beast::string_view offered) {
  // With no comma, substr(0, npos) takes the whole text. " chat , v2" gives "chat"; an empty or
  // blank first entry gives an empty string, and the upgrade then names no protocol.
  const std::string text(offered);
  const auto comma = text.find(',');
  std::string first = text.substr(0, comma);
  const auto begin = first.find_first_not_of(" \t");
  const auto end = first.find_last_not_of(" \t");
  return begin == std::string::npos ? std::string() : first.substr(begin, end - begin + 1);
}

} // namespace

// A constructed session must be started: m_holdsPlace is true from the beginning, but the server
// counts the place only in start(), and the destructor would take off one that was never added.
Session::Session(asio::ip::tcp::socket socket, Server &server)
    : m_server(server), m_socket(std::move(socket)), m_timer(m_socket.get_executor()) {
  m_request.body_limit(4096);
}

Session::~Session() {
  // Still set when the connection ended in the middle of its large message; without this the slot
  // would stay taken and the waiting session would never resume.
  if (m_holdsLargeSlot)
    m_server.releaseLargeSlot();
  if (m_holdsPlace)
    m_server.sessionEnded();
}

void Session::start() {
  m_server.sessionStarted(shared_from_this());
  m_timer.expires_after(m_server.limits().requestTimeout);
  // The flag is checked as well as the error, because an expiry already queued when the request
  // arrives can no longer be cancelled.
  m_timer.async_wait([weak = weak_from_this()](beast::error_code error) {
    if (const auto self = weak.lock(); self && !error && self->m_awaitsUpgrade)
      self->drop();
  });
  // Waiting for the first bytes before reading them leaves them with the socket until then:
  // a request that has come is seen there, and its connection keeps its place.
  beast::get_lowest_layer(m_socket).socket().async_wait(
      asio::socket_base::wait_read,
      [self = shared_from_this()](beast::error_code error) { self->onHeard(error); });
}

bool Session::silentBeforeUpgrade() const {
  if (!m_holdsPlace || m_heard || !m_awaitsUpgrade)
    return false;
  beast::error_code error;
  // Asks the socket itself, since bytes may have arrived whose handler the loop has not run yet. A
  // socket that cannot be asked counts as silent.
  const std::size_t waiting = beast::get_lowest_layer(m_socket).socket().available(error);
  return error || waiting == 0;
}

std::optional<std::chrono::steady_clock::time_point> Session::silentSince() const {
  if (!m_holdsPlace || !m_heard || m_holdsLargeSlot || m_waitsForLargeSlot)
    return std::nullopt;
  return m_lastRequest;
}

void Session::drop() {
  // The place is given back here, not in the destructor, which runs only after the aborted
  // handlers: at 256 of 256, the count falls to 255 and the newcomer brings it back to 256.
  if (std::exchange(m_holdsPlace, false))
    m_server.sessionEnded();
  beast::error_code ignored;
  beast::get_lowest_layer(m_socket).socket().close(ignored);
}

void Session::onHeard(beast::error_code error) {
  if (error)
    return; // the connection ends with this object
  m_heard = true;
  // Set together with m_heard, so silentSince() has a real time to return even before the first
  // message.
  m_lastRequest = std::chrono::steady_clock::now();
  http::async_read(m_socket.next_layer(), m_buffer, m_request,
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     self->onRequest(error);
                   });
}

void Session::onRequest(beast::error_code error) {
  m_awaitsUpgrade = false;
  m_timer.cancel();
  if (error)
    return; // the connection ends with this object
  const auto &request = m_request.get();
  if (!websocket::is_upgrade(request)) {
    refuse(http::status::bad_request, "not a WebSocket upgrade");
    return;
  }
  std::optional<std::string_view> origin;
  if (const auto found = request.find(http::field::origin); found != request.end())
    origin = std::string_view(found->value().data(), found->value().size());
  const auto target = request.target();
  auto decision = m_server.OnUpgrade(shared_from_this(),
                                     std::string_view(target.data(), target.size()), origin);
  if (const auto *refusal = std::get_if<UpgradeRefusal>(&decision)) {
    refuse(static_cast<http::status>(refusal->status), refusal->reason);
    return;
  }
  m_data = std::move(std::get<PerSocketData>(decision));
  // Must come before async_accept, because the same option holds the time bound of the handshake.
  setIdleTimeout(true);
  const std::string protocol = firstProtocol(request[http::field::sec_websocket_protocol]);
  m_socket.set_option(
      websocket::stream_base::decorator([protocol](websocket::response_type &response) {
        response.set(http::field::server, "brisel");
        if (!protocol.empty())
          response.set(http::field::sec_websocket_protocol, protocol);
      }));
  // The size is counted here, so that an oversized message closes with a reason.
  m_socket.read_message_max(0);
  m_socket.async_accept(
      request, [self = shared_from_this()](beast::error_code error) { self->onAccept(error); });
}

void Session::refuse(http::status status, std::string reason) {
  // The response is a member because async_write refers to it until it completes.
  // prepare_payload() derives the content length from the body, so it follows the assignment of
  // the body.
  m_refusal.version(m_request.get().version());
  m_refusal.result(status);
  m_refusal.set(http::field::server, "brisel");
  m_refusal.set(http::field::content_type, "text/plain");
  m_refusal.keep_alive(false);
  m_refusal.body() = std::move(reason);
  m_refusal.prepare_payload();
  http::async_write(m_socket.next_layer(), m_refusal,
                    [self = shared_from_this()](beast::error_code, std::size_t) {
                      beast::error_code ignored;
                      self->m_socket.next_layer().socket().shutdown(
                          asio::ip::tcp::socket::shutdown_send, ignored);
                    });
}

void Session::onAccept(beast::error_code error) {
  if (error)
    return;
  // Drops whatever was read past the request: the buffer's size is taken as the size of the
  // message, so the first one must start from zero.
  m_buffer.consume(m_buffer.size());
  m_open = true;
  m_server.OnOpen(shared_from_this());
  readMore();
}

void Session::readMore() {
  m_socket.async_read_some(m_buffer.prepare(kReadChunk),
                           [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                             self->onRead(error, bytes);
                           });
}

void Session::onRead(beast::error_code error, std::size_t bytes) {
  if (error) {
    closed();
    return;
  }
  // Bytes written into the prepared space count towards size() only from here, so the limits below
  // see them.
  m_buffer.commit(bytes);
  if (bytes > 0 || m_socket.is_message_done())
    m_lastRequest = std::chrono::steady_clock::now(); // a ping reads nothing here
  if (m_buffer.size() > kMaxMessageBytes) {
    closeTooBig();
    return;
  }
  // Exactly 1048576 bytes still need no slot; one more does, even if the message is already
  // complete with this piece.
  if (!m_holdsLargeSlot && m_buffer.size() > kLargeMessageBytes) {
    // One large message at a time: this one waits, unread, until the slot is free.
    if (!m_server.takeLargeSlot(shared_from_this())) {
      // Returns without another read, so the data stays with the socket and the sender is held
      // back by TCP.
      waitForLargeSlot();
      return;
    }
    holdLargeSlot();
  }
  if (m_socket.is_message_done()) {
    std::string message = beast::buffers_to_string(m_buffer.data());
    m_buffer.consume(m_buffer.size());
    m_buffer.shrink_to_fit();
    // The duty to release the slot passes to the server with the message: at once when it is busy,
    // else with the published result. Clearing the flag keeps the destructor from releasing it a
    // second time.
    const bool large = std::exchange(m_holdsLargeSlot, false);
    m_timer.cancel();
    m_server.OnMessage(*this, std::move(message), large);
  }
  // Reading goes on before the reply is ready, since pings, pongs and a close are noticed only
  // while a read is pending.
  readMore();
}

void Session::setIdleTimeout(bool counted) {
  websocket::stream_base::timeout timeout;
  timeout.handshake_timeout = m_server.limits().requestTimeout;
  timeout.idle_timeout = counted ? m_server.limits().idleTimeout : websocket::stream_base::none();
  timeout.keep_alive_pings = true;
  m_socket.set_option(timeout); // in force again from the next read
}

// No read is pending during the wait; the server's shared_ptr to its waiter is what keeps this
// session alive.
void Session::waitForLargeSlot() {
  SPDLOG_INFO("client({0}) waits for its turn to send a large message.", m_data.clientId);
  m_waitsForLargeSlot = true;
  setIdleTimeout(false);
  m_timer.expires_after(m_server.limits().largeSlotWait);
  m_timer.async_wait([weak = weak_from_this()](beast::error_code error) {
    if (const auto self = weak.lock(); self && !error && self->m_waitsForLargeSlot)
      self->m_server.endLargeSlotWait(self);
  });
}

// The server has already marked the slot as taken for this session, so each path must release it,
// pass it on with the message or hold it.
void Session::resumeLargeMessage() {
  m_waitsForLargeSlot = false;
  m_timer.cancel();
  if (!m_open) {
    m_server.releaseLargeSlot();
    return;
  }
  setIdleTimeout(true);
  // The piece that crossed the limit may have been the last, as in a message of 1050000 bytes. It
  // goes straight to the server, and m_holdsLargeSlot stays false because the server now has to
  // release the slot.
  if (m_socket.is_message_done()) {
    std::string message = beast::buffers_to_string(m_buffer.data());
    m_buffer.consume(m_buffer.size());
    m_buffer.shrink_to_fit();
    m_server.OnMessage(*this, std::move(message), true);
  } else {
    holdLargeSlot();
  }
  readMore();
}

void Session::holdLargeSlot() {
  SPDLOG_INFO("client({0}) is sending a large message.", m_data.clientId);
  m_holdsLargeSlot = true;
  // The deadline runs from here, not from the first byte of the message, so time spent waiting for
  // the slot is not counted.
  m_slotTaken = std::chrono::steady_clock::now();
  armPace();
}

void Session::armPace() {
  m_bytesAtLastPace = m_buffer.size();
  // Setting the expiry cancels an earlier wait on this timer, so one timer serves the successive
  // steps.
  m_timer.expires_after(m_server.limits().largeMessagePace);
  m_timer.async_wait([weak = weak_from_this()](beast::error_code error) {
    if (const auto self = weak.lock(); self && !error)
      self->onPace();
  });
}

void Session::onPace() {
  // The message may have ended, or the connection closed, after this expiry was queued.
  if (!m_holdsLargeSlot || !m_open)
    return;
  const ConnectionLimits &limits = m_server.limits();
  // With the defaults, growing from 1100000 to 1300000 bytes in two seconds is 200000, below
  // 262144, and closes the connection. The deadline is looked at only on these checks, so it can
  // be overrun by up to about one period.
  const bool slow = m_buffer.size() - m_bytesAtLastPace < limits.largeMessagePaceBytes;
  if (!slow && std::chrono::steady_clock::now() - m_slotTaken < limits.largeMessageDeadline) {
    armPace();
    return;
  }
  SPDLOG_WARN("client({0}) sent {1} bytes of a large message {2}; closing.", m_data.clientId,
              m_buffer.size(), slow ? "too slowly" : "for too long");
  // Cleared before the release, which may resume the next session at once; the destructor must not
  // then free the slot that session holds.
  m_holdsLargeSlot = false;
  m_server.releaseLargeSlot();
  // The buffer stays as it is: the pending read still writes into it until it ends.
  beast::error_code ignored;
  beast::get_lowest_layer(m_socket).socket().close(ignored); // the pending read ends
}

void Session::closeTooBig() {
  SPDLOG_WARN("client({0}) sent a message of more than {1} bytes; closing.", m_data.clientId,
              kMaxMessageBytes);
  // Unlike in onPace(), no read is pending here, so the buffer may be emptied.
  m_buffer.consume(m_buffer.size());
  m_buffer.shrink_to_fit();
  m_socket.async_close(websocket::close_reason(websocket::close_code::too_big,
                                               "message larger than 104857600 bytes"),
                       [self = shared_from_this()](beast::error_code) { self->closed(); });
}

void Session::closeAfterReplies() {
  m_waitsForLargeSlot = false;
  m_timer.cancel();
  // Set after the server has queued the busy reply: send() takes nothing more from now on, and
  // onWrite() closes once the queue is empty.
  m_closing = true;
  // No read is pending while it waits: what came of its message goes.
  m_buffer.consume(m_buffer.size());
  m_buffer.shrink_to_fit();
  if (m_outbox.empty())
    closeWithReason();
}

void Session::closeWithReason() {
  // Its peer has one pace period to answer the close; what it still sends of its message is
  // read and dropped meanwhile.
  websocket::stream_base::timeout timeout;
  timeout.handshake_timeout = m_server.limits().largeMessagePace;
  timeout.idle_timeout = websocket::stream_base::none();
  timeout.keep_alive_pings = false;
  m_socket.set_option(timeout);
  m_socket.async_close(
      websocket::close_reason(websocket::close_code::try_again_later, "busy, try again"),
      [self = shared_from_this()](beast::error_code) { self->closed(); });
}

void Session::send(std::shared_ptr<const std::string> text) {
  if (!m_open || m_closing)
    return;
  // The frame being written counts too: with 150 MiB queued, a reply of 60 MiB is dropped and one
  // of 40 MiB is taken.
  if (m_outboxBytes + text->size() > kBackpressureBytes) {
    SPDLOG_WARN("client({0}) has more than {1} bytes waiting; a reply is dropped.", m_data.clientId,
                kBackpressureBytes);
    return;
  }
  m_outboxBytes += text->size();
  m_outbox.push_back(std::move(text));
  // A size of one means that no write was running. Otherwise onWrite() sends this frame in its
  // turn, as the stream allows one write at a time.
  if (m_outbox.size() == 1)
    writeNext();
}

void Session::writeNext() {
  m_socket.text(true);
  // The frame is not copied: it must stay at the front of the queue until onWrite() removes it.
  m_socket.async_write(
      asio::buffer(*m_outbox.front()),
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWrite(error); });
}

void Session::onWrite(beast::error_code error) {
  m_outboxBytes -= m_outbox.front()->size();
  m_outbox.pop_front();
  if (error) {
    m_outbox.clear();
    m_outboxBytes = 0;
    return; // the read side sees the end and closes
  }
  if (!m_outbox.empty())
    writeNext();
  else if (m_closing)
    closeWithReason();
}

void Session::closed() {
  m_timer.cancel();
  // OnClose answers an earlier OnOpen, so a session that never opened, or was already closed, does
  // not report again. The place is not returned here but in the destructor.
  if (!m_open)
    return;
  m_open = false;
  m_server.OnClose(*this);
}
