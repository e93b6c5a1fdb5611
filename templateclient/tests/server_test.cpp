// The server against Beast clients: the replies it gives itself, the busy rule, topics by
// client id, the origin check at the upgrade and the message size limit.
#include "server_fixture.h"

#include <boost/beast/websocket/rfc6455.hpp>

#include <FreeImage.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>

#include <set>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;

namespace {

class BriselServer : public brisel_test::ServerFixture {};

// The exact text of a reply, as the browser gets it.
std::string replyTo(ProbeClient &client, const std::string &message) {
  client.send(message);
  return client.read(BriselServer::kReplyTime).value_or("(no reply)");
}

// A connection upgraded by hand over a plain socket, which writes frames as it likes and reads
// the server's frames as they come.
class HandUpgraded {
public:
  explicit HandUpgraded(std::uint16_t port, const std::string &clientId) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
      return;
    write("GET /?clientId=" + clientId +
          " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
          "Upgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n");
    std::size_t end;
    while ((end = m_received.find("\r\n\r\n")) == std::string::npos)
      if (!receive(BriselServer::kReplyTime))
        return;
    m_upgraded = m_received.starts_with("HTTP/1.1 101");
    m_received.erase(0, end + 4);
  }
  ~HandUpgraded() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  HandUpgraded(const HandUpgraded &) = delete;
  HandUpgraded &operator=(const HandUpgraded &) = delete;

  bool upgraded() const { return m_upgraded; }
  int fd() const { return m_fd; }
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0)
        return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  // A final frame of the opcode with less than 126 bytes, masked with a zero key.
  void sendFrame(char opcode, std::string_view payload) {
    std::string frame = {static_cast<char>('\x80' | opcode),
                         static_cast<char>('\x80' | payload.size())};
    frame += std::string(4, '\0');
    frame += payload;
    write(frame);
  }
  // The payload of the next frame of the opcode from the server, frames of others skipped;
  // nothing when the connection ended first.
  std::optional<std::string> nextFrame(char opcode, std::chrono::milliseconds limit) {
    for (;;) {
      while (m_received.size() < 2 || m_received.size() < frameEnd())
        if (!receive(limit))
          return std::nullopt;
      const std::size_t end = frameEnd();
      const char got = static_cast<char>(m_received[0] & 0x0F);
      std::string payload = m_received.substr(headerSize(), end - headerSize());
      m_received.erase(0, end);
      if (got == opcode)
        return payload;
      if (got == '\x08')
        return std::nullopt;
    }
  }
  // Reads until the server closes the connection: true when it did within the time.
  bool closedByServer(std::chrono::milliseconds limit) {
    while (receive(limit))
      m_received.clear();
    return m_ended;
  }

private:
  std::size_t headerSize() const {
    const auto length = static_cast<unsigned char>(m_received[1]) & 0x7F;
    return length == 126 ? 4 : length == 127 ? 10 : 2;
  }
  // The end of the first frame received, or more than is there while its header is not.
  std::size_t frameEnd() const {
    const std::size_t header = headerSize();
    if (m_received.size() < header)
      return header + 1;
    std::uint64_t length = static_cast<unsigned char>(m_received[1]) & 0x7F;
    if (header > 2) {
      length = 0;
      for (std::size_t i = 2; i < header; ++i)
        length = length << 8 | static_cast<unsigned char>(m_received[i]);
    }
    return header + length;
  }
  // Appends what arrives within the time; false when nothing came or the connection ended.
  bool receive(std::chrono::milliseconds limit) {
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1)
      return false;
    char block[65536];
    const ssize_t got = ::recv(m_fd, block, sizeof block, 0);
    if (got <= 0) {
      m_ended = got == 0 || errno == ECONNRESET;
      return false;
    }
    m_received.append(block, static_cast<std::size_t>(got));
    return true;
  }

  int m_fd = -1;
  std::string m_received;
  bool m_upgraded = false;
  bool m_ended = false;
};

// A connection upgraded by hand that sends the first 2 MB of a message declared 50 MB, then a
// byte a second, enough to count as alive.
class StalledSender : public HandUpgraded {
public:
  explicit StalledSender(std::uint16_t port, const std::string &clientId = "staller")
      : HandUpgraded(port, clientId) {
    // A final text frame, masked with a zero key, of a 64-bit length.
    std::string frame = {'\x81', '\xFF'};
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((std::uint64_t{50} << 20 >> shift) & 0xFF);
    frame += std::string(4, '\0');
    frame += std::string(2u << 20, '0');
    write(frame);
    m_trickle = std::jthread([fd = fd()](std::stop_token stop) {
      while (!stop.stop_requested() && ::send(fd, "0", 1, MSG_NOSIGNAL) == 1)
        for (int tick = 0; tick < 10 && !stop.stop_requested(); ++tick)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
  }

private:
  std::jthread m_trickle; // stops before the socket closes
};

constexpr char kBusyReply[] = R"({"errorCode":10002,"errorMessage":"正在处理，请稍后再试"})";

// A page's image: a set_images message above the large-message size.
std::string largePageMessage() {
  cv::Mat noise(800, 800, CV_8UC3);
  cv::randu(noise, 0, 256);
  std::vector<std::uint8_t> png;
  cv::imencode(".png", noise, png);
  return json{{"type", "set_images"},
              {"param", {{{"base64", brisel_test::dataUrl("image/png", png)}}}}}
      .dump();
}

// The server with its time bounds and connection count cut short: a slot holder is closed
// after 2 s whatever its pace (a page's image, read on a loaded machine, too), a silent connection
// after 0.7 s, at most 4 connections.
class BriselServerShortLimits : public BriselServer {
protected:
  void SetUp() override {
    m_limits.idleTimeout = std::chrono::milliseconds(700);
    m_limits.largeMessagePace = std::chrono::milliseconds(100);
    m_limits.largeMessagePaceBytes = 0;
    m_limits.largeMessageDeadline = std::chrono::seconds(2);
    m_limits.maxSessions = 4;
    BriselServer::SetUp();
  }
};

// The slot for large messages held as long as its message keeps coming, however slowly.
class BriselServerHeldSlot : public BriselServer {
protected:
  void SetUp() override {
    m_limits.largeMessagePaceBytes = 0;
    BriselServer::SetUp();
  }
};

// And a message waits for it 0.3 s at most.
class BriselServerShortSlotWait : public BriselServerHeldSlot {
protected:
  void SetUp() override {
    m_limits.largeSlotWait = std::chrono::milliseconds(300);
    BriselServerHeldSlot::SetUp();
  }
};

} // namespace

TEST_F(BriselServer, AnswersMessagesThatAreNoRequestsItself) {
  startWorker();
  auto client = connect("abc");
  const struct {
    std::string message;
    std::string reply;
  } cases[] = {
      {"plain words", R"({"errorCode":10000,"errorMessage":"消息格式错误：不是JSON"})"},
      {"[1,2]", R"({"errorCode":10000,"errorMessage":"消息格式错误：不是一个JSON Object"})"},
      {R"({"type":"Scan"})", R"({"errorCode":10001,"errorMessage":"不支持的类型"})"},
      {R"({"param":[]})", R"({"errorCode":10001,"errorMessage":"不支持的类型"})"},
      {"", R"({"errorCode":10000,"errorMessage":"消息格式错误：不是JSON"})"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(replyTo(*client, c.message), c.reply) << c.message;
}

TEST_F(BriselServer, RefusesASecondRequestWhileOneIsQueued) {
  auto first = connect("one");
  auto second = connect("two");
  // No worker yet: the first request stays queued, so the server is busy.
  ASSERT_TRUE(first->send(R"({"type":"rotate"})"));
  const auto until = std::chrono::steady_clock::now() + kReplyTime;
  while (!m_context->isBusy() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(m_context->isBusy());
  EXPECT_EQ(replyTo(*second, R"({"type":"rotate"})"),
            R"({"errorCode":10002,"errorMessage":"正在处理，请稍后再试"})");
  EXPECT_EQ(replyTo(*first, R"({"type":"rotate"})"),
            R"({"errorCode":10002,"errorMessage":"正在处理，请稍后再试"})");
  startWorker();
  EXPECT_EQ(first->read(kReplyTime).value_or(""), R"({"data":[],"errorCode":0,"type":"rotate"})");
  // Answered: the next request runs.
  EXPECT_EQ(replyTo(*second, R"({"type":"rotate"})"),
            R"({"data":[],"errorCode":0,"type":"rotate"})");
  EXPECT_FALSE(first->read(kSilenceTime).has_value());
}

TEST_F(BriselServer, RepliesGoOnlyToTheConnectionThatAsked) {
  startWorker();
  auto first = connect("abc");
  auto second = connect("abc"); // reuses (or guessed) the id
  auto empty1 = connect("");
  auto empty2 = connect("");
  const std::string png =
      brisel_test::dataUrl("image/png", brisel_test::encodedImage(40, 30, FIF_PNG));

  const json stored = ask(*first, json{{"type", "set_images"}, {"param", {{{"base64", png}}}}});
  ASSERT_EQ(stored.value("errorCode", -1), 0);
  EXPECT_FALSE(second->read(kSilenceTime).has_value()) << "the first's images reached the second";

  // The second has images of its own: its list neither replaces nor reads the first's.
  const json own =
      ask(*second, json{{"type", "set_images"}, {"param", {{{"base64", png}}, {{"base64", png}}}}});
  ASSERT_EQ(own.value("errorCode", -1), 0);
  EXPECT_FALSE(first->read(kSilenceTime).has_value());
  EXPECT_EQ(m_context->getImages("abc"),
            (std::vector<std::string>{stored["data"][0]["id"].get<std::string>()}));
  const json denied = ask(*second, json{{"type", "denoise"}, {"param", {stored["data"][0]["id"]}}});
  EXPECT_EQ(denied.value("errorCode", -1), 10003) << "another connection's image id";

  ASSERT_TRUE(empty1->send(R"({"type":"rotate"})"));
  EXPECT_EQ(empty1->read(kReplyTime).value_or(""), R"({"data":[],"errorCode":0,"type":"rotate"})");
  EXPECT_FALSE(empty2->read(kSilenceTime).has_value());
}

TEST_F(BriselServer, TakesTheClientIdPercentDecodedFromTheQuery) {
  startWorker();
  auto encoded = std::make_unique<ProbeClient>();
  ASSERT_EQ(encoded->connect(m_port, "/any/path?x=1&clientId=a%20b+c&clientId=z"), 101);
  const std::string png =
      brisel_test::dataUrl("image/png", brisel_test::encodedImage(40, 30, FIF_PNG));
  ASSERT_EQ(ask(*encoded, json{{"type", "set_images"}, {"param", {{{"base64", png}}}}})
                .value("errorCode", -1),
            0);
  EXPECT_EQ(m_context->getImages("a b c").size(), 1u);
  // A client id with control characters is refused.
  ProbeClient forged;
  EXPECT_EQ(forged.connect(m_port, "/?clientId=a%0Ab"), 400);
}

TEST_F(BriselServer, UpgradesOnlyPagesOfAllowedOrigins) {
  const struct {
    std::optional<std::string> origin;
    int status;
  } cases[] = {
      {std::nullopt, 101},
      {"http://localhost:8080", 101}, // configured
      {"http://localhost:8081", 403}, // loopback pages only when configured
      {"http://127.0.0.1", 403},
      {"https://[::1]:3000", 403},
      {"https://platform.example", 101},
      {"HTTPS://PLATFORM.EXAMPLE/", 101},
      {"https://evil.example", 403},
      {"https://platform.example.evil.example", 403},
      {"http://localhost.evil.example", 403},
      {"null", 403},
      {"file://", 403},
  };
  for (const auto &c : cases) {
    ProbeClient client;
    EXPECT_EQ(client.connect(m_port, "/?clientId=o", c.origin), c.status)
        << c.origin.value_or("(no origin)");
  }
}

TEST_F(BriselServer, ClosesAConnectionWhoseMessageIsTooLargeAndServesTheOthers) {
  startWorker();
  auto big = connect("big");
  auto small = connect("small");
  const std::string message(101u << 20, 'x');
  big->send(message);
  ASSERT_TRUE(big->waitClosed(kReplyTime));
  EXPECT_EQ(big->closeReason().code, boost::beast::websocket::close_code::too_big);
  EXPECT_FALSE(
      std::string(big->closeReason().reason.data(), big->closeReason().reason.size()).empty());
  EXPECT_EQ(replyTo(*small, "x"), R"({"errorCode":10000,"errorMessage":"消息格式错误：不是JSON"})");
}

TEST_F(BriselServer, TakesAMessageOfExactlyTheLimit) {
  startWorker();
  auto client = connect("large");
  EXPECT_EQ(replyTo(*client, std::string(kMaxMessageBytes, 'x')),
            R"({"errorCode":10000,"errorMessage":"消息格式错误：不是JSON"})");
  EXPECT_TRUE(client->isOpen());
}

TEST_F(BriselServer, LogsALargeRequestByItsTypeSizeAndBeginning) {
  startWorker();
  auto client = connect("big");
  const std::string png =
      brisel_test::dataUrl("image/png", brisel_test::encodedImage(40, 30, FIF_PNG));
  ASSERT_EQ(ask(*client, json{{"type", "set_images"}, {"param", {{{"base64", png}}}}})
                .value("errorCode", -1),
            0);
  brisel_test::CapturedLog log;
  const std::string request =
      json{{"type", "auto_anchor"}, {"param", json::array({std::string(20u << 20, 'x')})}}.dump();
  const json reply = ask(*client, request);
  EXPECT_EQ(reply.value("errorCode", -1), 10003) << reply.dump().substr(0, 200);
  const std::string text = log.text();
  EXPECT_LT(text.size(), 64u << 10);
  EXPECT_NE(text.find("type auto_anchor, " + std::to_string(request.size()) +
                      " bytes: {\"param\":[\"xxx"),
            std::string::npos)
      << text.substr(0, 2000);
}

namespace {

// The threads of this process.
std::set<std::string> threadIds() {
  std::set<std::string> ids;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

// The number of the system call the thread waits in, once it waits in one.
std::string waitingSyscall(const std::string &thread) {
  for (;;) {
    std::ifstream in("/proc/self/task/" + thread + "/syscall");
    std::string number;
    in >> number;
    if (number != "running")
      return number;
    std::this_thread::yield();
  }
}

} // namespace

TEST_F(BriselServer, AnIdleWorkerWaitsForItsQueueInsteadOfPolling) {
  const std::set<std::string> before = threadIds();
  startWorker();
  std::vector<std::string> started;
  for (const std::string &id : threadIds())
    if (!before.count(id))
      started.push_back(id);
  ASSERT_EQ(started.size(), 1u) << "the worker thread";
  // Every look finds it in a futex wait (202), never in a timed sleep between polls.
  constexpr char kFutex[] = "202";
  for (int look = 0; look < 50; ++look)
    ASSERT_EQ(waitingSyscall(started[0]), kFutex) << "look " << look;

  auto client = connect("after");
  EXPECT_EQ(ask(*client, std::string(R"({"type":"rotate","param":[]})")).value("errorCode", -1), 0)
      << "a request still wakes it";
}

TEST_F(BriselServer, NoClientMayCallItselfBroadcast) {
  startWorker();
  ProbeClient client;
  EXPECT_EQ(client.connect(m_port, ProbeClient::targetFor("broadcast")), 403);
}

TEST_F(BriselServer, ADeeplyNestedMessageIsRefusedBeforeItCostsMemory) {
  startWorker();
  auto client = connect("deep");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long before = usage.ru_maxrss;
  const std::string nested = std::string(9u << 20, '[') + std::string(9u << 20, ']');
  const json reply = ask(*client, nested);
  EXPECT_EQ(reply.value("errorCode", -1), 10000);
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss - before, 200 * 1024) << "kilobytes more at the peak";
}

TEST_F(BriselServer, LargeMessagesSentAtOnceAreReceivedOneAtATime) {
  startWorker();
  // 95 MB of "[0,0,...,0]": each refused for its element count, never built as a tree, or
  // answered busy when another came to wait for the slot after it. The thread sanitizer reads
  // every byte many times slower: there a quarter of it.
#ifdef __SANITIZE_THREAD__
  constexpr std::size_t kMegabytes = 24;
#else
  constexpr std::size_t kMegabytes = 95;
#endif
  std::string message((kMegabytes << 20) + 1, '0');
  message.front() = '[';
  message.back() = ']';
  for (std::size_t i = 2; i + 1 < message.size(); i += 2)
    message[i] = ',';
  std::vector<std::unique_ptr<ProbeClient>> clients;
  for (int i = 0; i < 4; ++i)
    clients.push_back(connect("large" + std::to_string(i)));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long before = usage.ru_maxrss;
  std::vector<int> codes(clients.size(), -1);
  {
    std::vector<std::jthread> senders;
    for (std::size_t i = 0; i < clients.size(); ++i)
      senders.emplace_back([&, i] {
        // A busy one is closed while it still sends.
        clients[i]->send(message);
        if (const auto reply = clients[i]->read(kReplyTime))
          codes[i] = json::parse(*reply).value("errorCode", -1);
      });
  }
  for (const int code : codes)
    EXPECT_TRUE(code == 10000 || code == 10002) << code;
  EXPECT_NE(std::count(codes.begin(), codes.end(), 10000), 0);
// Address sanitizer's quarantine keeps freed blocks, the thread sanitizer's shadow grows with
// every byte touched: the peak says nothing there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  getrusage(RUSAGE_SELF, &usage);
  // One message held and scanned at a time, not four.
  EXPECT_LT(usage.ru_maxrss - before, 300 * 1024) << "kilobytes more at the peak";
#endif
}

// A connection whose large message stalls loses the one slot for large messages: a page's
// image sent beside it is answered, and the stalled connection is closed.
TEST_F(BriselServer, ALargeMessageThatStallsGivesUpTheSlot) {
  startWorker();
  brisel_test::CapturedLog log;
  StalledSender staller(m_port);
  ASSERT_TRUE(log.waitFor("client(staller) is sending a large message", kReplyTime));
  const std::string page = largePageMessage();
  ASSERT_GT(page.size(), kLargeMessageBytes);
  auto client = connect("page");
  const json reply = ask(*client, page);
  EXPECT_EQ(reply.value("errorCode", -1), 0) << reply.dump().substr(0, 200);
  EXPECT_TRUE(staller.closedByServer(std::chrono::duration_cast<std::chrono::seconds>(kReplyTime)));
}

// A client id's images go with its connection: a later connection of the same id starts
// empty and reaches neither the images nor the template the first one made.
TEST_F(BriselServer, AClientIdThatConnectsAgainStartsEmpty) {
  startWorker();
  const std::string png =
      brisel_test::dataUrl("image/png", brisel_test::encodedImage(40, 30, FIF_PNG));
  std::string id;
  {
    auto first = connect("abc");
    const json stored = ask(*first, json{{"type", "set_images"}, {"param", {{{"base64", png}}}}});
    ASSERT_EQ(stored.value("errorCode", -1), 0);
    id = stored["data"][0]["id"];
    ASSERT_EQ(ask(*first, json{{"type", "start_making_template"}}).value("errorCode", -1), 0);
  }
  auto again = connect("abc");
  const json denoised = ask(*again, json{{"type", "denoise"}, {"param", {id}}});
  EXPECT_NE(denoised.value("errorCode", 0), 0) << denoised.dump().substr(0, 200);
  EXPECT_FALSE(denoised.contains("data"));
  const json made = ask(*again, json{{"type", "start_making_template"}});
  EXPECT_NE(made.value("errorCode", 0), 0) << made.dump().substr(0, 200);
}

// Connections waiting for the slot behind slow senders are not idle: a page's image behind
// three senders that each hold the slot up to its deadline is answered after them.
TEST_F(BriselServerShortLimits, APageWaitingBehindSlowSendersIsAnswered) {
  startWorker();
  brisel_test::CapturedLog log;
  std::vector<std::unique_ptr<StalledSender>> senders;
  for (const std::string id : {"slow1", "slow2", "slow3"}) {
    senders.push_back(std::make_unique<StalledSender>(m_port, id));
    // In line behind the one before, or holding the slot when that one's time has run out.
    ASSERT_TRUE(log.waitFor({"client(" + id + ") waits for its turn to send a large message",
                             "client(" + id + ") is sending a large message"},
                            kReplyTime));
  }
  auto client = connect("page");
  const json reply = ask(*client, largePageMessage());
  EXPECT_EQ(reply.is_object() ? reply.value("errorCode", -1) : -1, 0)
      << reply.dump().substr(0, 200) << log.text();
}

// Sockets that never ask for an upgrade give way to a page's connection when all are taken.
TEST_F(BriselServerShortLimits, IdleSocketsGiveWayToAPagesConnection) {
  startWorker();
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> idle;
  for (int i = 0; i < 3 * m_context->server().maxSessions(); ++i)
    idle.emplace_back(io).connect({boost::asio::ip::make_address("127.0.0.1"), m_port});
  // Accepted in the order they came: the page's after them all.
  ProbeClient page;
  ASSERT_EQ(page.connect(m_port, ProbeClient::targetFor("page")), 101);
  EXPECT_EQ(replyTo(page, "[1,2]"),
            R"({"errorCode":10000,"errorMessage":"消息格式错误：不是一个JSON Object"})");
}

// One message waits for the large-message slot: the one waiting before it is answered busy
// and closed, so that a page is answered within one sender's time, not behind a line of them.
TEST_F(BriselServerHeldSlot, OneSenderWaitsForTheLargeMessageSlotAndTheOneBeforeIsAnsweredBusy) {
  startWorker();
  brisel_test::CapturedLog log;
  auto holder = std::make_unique<StalledSender>(m_port, "slow1");
  ASSERT_TRUE(log.waitFor("client(slow1) is sending a large message", kReplyTime));
  StalledSender second(m_port, "slow2");
  ASSERT_TRUE(log.waitFor("client(slow2) waits for its turn", kReplyTime));
  StalledSender third(m_port, "slow3");
  EXPECT_EQ(second.nextFrame('\x01', kReplyTime).value_or("(none)"), kBusyReply);
  EXPECT_TRUE(second.closedByServer(kReplyTime));
  json reply;
  std::jthread page([&] {
    auto client = connect("page");
    reply = ask(*client, largePageMessage());
  });
  ASSERT_TRUE(log.waitFor("client(page) waits for its turn", kReplyTime));
  EXPECT_EQ(third.nextFrame('\x01', kReplyTime).value_or("(none)"), kBusyReply);
  holder.reset(); // the slot is free: the page's message is read
  page.join();
  EXPECT_EQ(reply.value("errorCode", -1), 0) << reply.dump().substr(0, 200);
}

TEST_F(BriselServerShortSlotWait, AMessageWaitingTooLongForTheSlotIsAnsweredBusy) {
  startWorker();
  brisel_test::CapturedLog log;
  StalledSender holder(m_port, "slow1");
  ASSERT_TRUE(log.waitFor("client(slow1) is sending a large message", kReplyTime));
  StalledSender waiting(m_port, "slow2");
  EXPECT_EQ(waiting.nextFrame('\x01', kReplyTime).value_or("(none)"), kBusyReply);
  EXPECT_TRUE(waiting.closedByServer(kReplyTime));
}

// When every place is taken by upgraded connections, the one that has sent no request for
// longest gives way to a new one; its pings do not count as requests.
TEST_F(BriselServer, TheConnectionSilentLongestGivesWayToANewOneWhenAllPlacesAreTaken) {
  startWorker();
  const int places = m_context->server().maxSessions();
  std::vector<std::unique_ptr<HandUpgraded>> held;
  for (int i = 0; i < places; ++i) {
    held.push_back(std::make_unique<HandUpgraded>(m_port, "held" + std::to_string(i)));
    ASSERT_TRUE(held.back()->upgraded()) << i;
  }
  // The first asks something; then all ping, the first last.
  held[0]->sendFrame('\x01', "[1,2]");
  ASSERT_TRUE(held[0]->nextFrame('\x01', kReplyTime).has_value());
  for (int i = places - 1; i >= 0; --i)
    held[i]->sendFrame('\x09', "alive");
  for (const auto &connection : held)
    ASSERT_TRUE(connection->nextFrame('\x0A', kReplyTime).has_value());
  ProbeClient page;
  ASSERT_EQ(page.connect(m_port, ProbeClient::targetFor("page")), 101);
  EXPECT_EQ(replyTo(page, "[1,2]"),
            R"({"errorCode":10000,"errorMessage":"消息格式错误：不是一个JSON Object"})");
  EXPECT_TRUE(held[1]->closedByServer(kReplyTime));
  for (const int kept : {0, 2, places - 1}) {
    held[kept]->sendFrame('\x01', "[1,2]");
    EXPECT_TRUE(held[kept]->nextFrame('\x01', kReplyTime).has_value()) << kept;
  }
}

// A page whose upgrade request has begun to come keeps its place while silent sockets flood
// in and replace one another.
TEST_F(BriselServerShortLimits, APageWhoseRequestIsComingKeepsItsPlaceInAFlood) {
  startWorker();
  const int places = m_context->server().maxSessions();
  const boost::asio::ip::tcp::endpoint server{boost::asio::ip::make_address("127.0.0.1"), m_port};
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> silent;
  for (int i = 0; i + 1 < places; ++i)
    silent.emplace_back(io).connect(server);
  boost::asio::ip::tcp::socket page(io);
  page.connect(server);
  const std::string request = "GET /?clientId=page HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n";
  boost::asio::write(page, boost::asio::buffer(request.substr(0, 20)));
  for (int i = 0; i < 2 * places; ++i)
    silent.emplace_back(io).connect(server);
  // Each newcomer replaced one: wait until as many are closed (or the page is).
  std::vector<pollfd> watched;
  for (auto &socket : silent)
    watched.push_back({socket.native_handle(), POLLIN, 0});
  watched.push_back({page.native_handle(), POLLIN, 0});
  const auto until = std::chrono::steady_clock::now() + kReplyTime;
  int closed = 0;
  while (closed < 2 * places && watched.back().fd >= 0 &&
         std::chrono::steady_clock::now() < until) {
    ::poll(watched.data(), watched.size(), 100);
    for (pollfd &socket : watched) {
      char byte;
      if (socket.fd >= 0 && socket.revents != 0 &&
          ::recv(socket.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
        socket.fd = -1; // no longer watched
        ++closed;
      }
    }
  }
  ASSERT_GE(watched.back().fd, 0) << "the page was closed before its request was read";
  boost::asio::write(page, boost::asio::buffer(request.substr(20)));
  boost::asio::streambuf response;
  boost::asio::read_until(page, response, "\r\n\r\n");
  const std::string head(boost::asio::buffers_begin(response.data()),
                         boost::asio::buffers_end(response.data()));
  EXPECT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
}

// A result is stored while its connection holds the client id: when the connection has gone
// before its request was answered, a later connection of the same id does not get it.
TEST_F(BriselServer, AResultFinishedAfterItsConnectionWentIsNotStored) {
  brisel_test::CapturedLog log;
  const std::string png =
      brisel_test::dataUrl("image/png", brisel_test::encodedImage(40, 30, FIF_PNG));
  {
    auto first = connect("abc");
    ASSERT_TRUE(first->send(json{{"type", "set_images"}, {"param", {{{"base64", png}}}}}.dump()));
    ASSERT_TRUE(log.waitFor("message from client(abc)", kReplyTime));
  }
  ASSERT_TRUE(log.waitFor("client(abc) closed.", kReplyTime));
  // Upgraded after the first connection's end: it takes the id itself.
  auto again = connect("abc");
  startWorker();
  json made;
  do
    made = ask(*again, json{{"type", "start_making_template"}});
  while (made.value("errorCode", -1) == 10002);
  EXPECT_EQ(made.value("errorCode", -1), 20006) << made.dump().substr(0, 200);
  EXPECT_TRUE(m_context->getImages("abc").empty());
}
