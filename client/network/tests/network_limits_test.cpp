// What a peer can send is bounded: a reply larger than the cap is refused with its own error,
// and a reply that drips in too slowly to trip the stall time-out still ends at the call's
// total time-out. Replies come from devserver or, for what it cannot produce, from a raw
// loopback socket.
#include "network_test_support.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One loopback listener answering each request with a scripted writer, one byte stream per
// connection, until it goes.
class RawServer {
public:
  using Writer = std::function<void(int socket, const std::atomic<bool> &stop)>;

  explicit RawServer(Writer writer) : m_writer(std::move(writer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    m_stop = true;
    ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
      m_thread.join();
    ::close(m_listener);
  }
  RawServer(const RawServer &) = delete;
  RawServer &operator=(const RawServer &) = delete;

  std::string Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

private:
  void Serve() {
    while (!m_stop) {
      const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        return;
      // The request up to its blank line; its body, if any, is not needed.
      std::string request;
      char chunk[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0)
          break;
        request.append(chunk, static_cast<std::size_t>(got));
      }
      m_writer(client, m_stop);
      ::close(client);
    }
  }

  Writer m_writer;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

bool SendAll(int socket, const std::string &bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t put = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0)
      return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

class RequestLimitsTest : public PlatformTest {
protected:
  void Use(const std::function<void(net::TransportOptions &)> &change) {
    PlatformSettings settings = SettingsFor(m_server);
    change(settings.transport);
    m_client.UseSettings(settings);
    net::SetTransportOptions(settings.transport);
  }
  int Get(const std::string &url) {
    Json::Value body;
    m_errorText.clear();
    return m_client.Request(m_errorText, body, url, kRequestGet, false, true);
  }
};

} // namespace

TEST_F(RequestLimitsTest, AReplyBeyondTheCapIsRefusedWithItsOwnError) {
  Use([](net::TransportOptions &transport) { transport.maxReplyBytes = 1 << 20; });
  const std::string large = R"({"code":200,"data":")" + std::string(3 << 20, 'x') + R"("})";
  // Announced by its length (devserver), and sent without a length until the peer closes.
  m_server.AddFault(devserver::Fault::Body("/platform/api/user/get_current_user", large));
  RawServer unannounced([&large](int socket, const std::atomic<bool> &) {
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
                    "close\r\n\r\n" +
                        large);
  });
  for (const std::string &url : {m_server.BaseUrl("/platform/api/user/get_current_user"),
                                 unannounced.Url("/platform/api/user/get_current_user")}) {
    EXPECT_EQ(Get(url), net::kReplyTooLarge) << url;
    EXPECT_EQ(m_errorText, kReplyTooLargeText) << url;
  }
  // Within the cap all is as before.
  m_server.AddFault(devserver::Fault::Body("/platform/api/user/get_current_user",
                                           R"({"code":200,"data":{"a":1}})"));
  EXPECT_EQ(Get(m_server.BaseUrl("/platform/api/user/get_current_user")), 200) << m_errorText;
}

TEST_F(RequestLimitsTest, AReplyThatDripsInEndsAtTheCallsTotalTimeOut) {
  // Two bytes a second never trip the stall limit (under a byte a second for 2 s).
  Use([](net::TransportOptions &transport) {
    transport.stallTimeoutSeconds = 2;
    transport.callTimeoutSeconds = 3;
  });
  RawServer drip([](int socket, const std::atomic<bool> &stop) {
    const std::string body = R"({"code":200,"data":")" + std::string(100, 'x') + R"("})";
    if (!SendAll(socket,
                 "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
      return;
    for (std::size_t at = 0; at < body.size() && !stop; at += 1) {
      if (!SendAll(socket, body.substr(at, 1)))
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  EXPECT_EQ(Get(drip.Url("/platform/api/user/get_current_user")), net::kTimedOut);
  EXPECT_EQ(m_errorText, kNetworkErrorText);
}
