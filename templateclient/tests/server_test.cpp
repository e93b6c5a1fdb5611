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

#include <fstream>

#include <set>
#include <sys/resource.h>
#include <thread>

using nlohmann::json;

namespace {

class BriselServer : public brisel_test::ServerFixture {};

// The exact text of a reply, as the browser gets it.
std::string replyTo(ProbeClient &client, const std::string &message) {
  client.send(message);
  return client.read(BriselServer::kReplyTime).value_or("(no reply)");
}

// A connection upgraded by hand that sends the first 2 MB of a message declared 50 MB, then a
// byte a second, enough to count as alive.
class StalledSender {
public:
  explicit StalledSender(std::uint16_t port, const std::string &clientId = "staller") {
    m_socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(m_socket,
                       boost::asio::buffer("GET /?clientId=" + clientId +
                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                           "Sec-WebSocket-Version: 13\r\n\r\n"));
    boost::asio::streambuf response;
    boost::asio::read_until(m_socket, response, "\r\n\r\n");
    // A final text frame, masked with a zero key, of a 64-bit length.
    std::string frame = {'\x81', '\xFF'};
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((std::uint64_t{50} << 20 >> shift) & 0xFF);
    frame += std::string(4, '\0');
    frame += std::string(2u << 20, '0');
    boost::asio::write(m_socket, boost::asio::buffer(frame));
    m_trickle = std::jthread([fd = m_socket.native_handle()](std::stop_token stop) {
      while (!stop.stop_requested() && ::send(fd, "0", 1, MSG_NOSIGNAL) == 1)
        for (int tick = 0; tick < 10 && !stop.stop_requested(); ++tick)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
  }
  // Reads until the server closes the connection: true when it did within the time.
  bool closedByServer(std::chrono::seconds limit) {
    const timeval timeout{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char block[4096];
    for (;;) {
      const ssize_t got = ::recv(m_socket.native_handle(), block, sizeof block, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET))
        return true;
      if (got < 0 && errno != EINTR)
        return false;
    }
  }

private:
  boost::asio::io_context m_io;
  boost::asio::ip::tcp::socket m_socket{m_io};
  std::jthread m_trickle; // stops before the socket closes
};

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
// after 0.5 s whatever its pace, a silent connection after 0.7 s, at most 4 connections.
class BriselServerShortLimits : public BriselServer {
protected:
  void SetUp() override {
    m_limits.idleTimeout = std::chrono::milliseconds(700);
    m_limits.largeMessagePace = std::chrono::milliseconds(100);
    m_limits.largeMessagePaceBytes = 0;
    m_limits.largeMessageDeadline = std::chrono::milliseconds(500);
    m_limits.maxSessions = 4;
    BriselServer::SetUp();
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
  // 95 MB of "[0,0,...,0]": each refused for its element count, never built as a tree. The
  // thread sanitizer reads every byte many times slower: there a quarter of it, so that the
  // last of four in line is not dropped as idle before its turn.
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
  std::vector<json> replies(clients.size());
  {
    std::vector<std::jthread> senders;
    for (std::size_t i = 0; i < clients.size(); ++i)
      senders.emplace_back([&, i] { replies[i] = ask(*clients[i], message); });
  }
  for (const json &reply : replies)
    EXPECT_EQ(reply.is_object() ? reply.value("errorCode", -1) : -1, 10000) << reply.dump();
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
  EXPECT_EQ(reply.value("errorCode", -1), 0) << reply.dump().substr(0, 200);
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
