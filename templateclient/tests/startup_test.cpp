// Start-up pieces: the configuration file, the listen addresses, the daily log files, and a
// second instance of the program.
#include "app_config.h"
#include "app_log.h"
#include "listen_address.h"
#include "probe_client.h"
#include "program_support.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using brisel_test::CapturedLog;
using brisel_test::TemporaryFolder;

namespace {

// Puts a space between addresses but none in front, so a whole list compares as one string.
std::string addressesText(const std::vector<boost::asio::ip::address> &addresses) {
  std::string text;
  for (const auto &address : addresses)
    text += (text.empty() ? "" : " ") + address.to_string();
  return text;
}

} // namespace

TEST(BriselConfig, ReadsHostPortAndOrigins) {
  // Numbers are converted to 16 bits without a warning: 70000 becomes 70000 - 65536 = 4464, -1
  // becomes 65535, 9570.9 loses its fraction and true counts as 1. A value of the wrong kind, or
  // 5000000000, gives the not-an-object warning and leaves the defaults, even where a valid
  // server_host stands beside it.
  const struct {
    std::optional<std::string> file; // nothing: no file at all
    std::string host;
    std::uint16_t port;
    // What listenAddresses must give: a loopback address stands alone, while localhost and hosts
    // that are not loopback give both loopbacks, IPv4 first.
    std::string listen;
    // Part of the warning to look for; empty means that no warning at all may be logged.
    std::string warning;
  } cases[] = {
      {std::nullopt, "localhost", 9570, "127.0.0.1 ::1",
       "[warning] there is no brisel-config.json"},
      {R"({"server_port": 9100})", "localhost", 9100, "127.0.0.1 ::1", ""},
      {R"({"server_port": 70000})", "localhost", 4464, "127.0.0.1 ::1", ""},
      {R"({"server_port": 9570.9})", "localhost", 9570, "127.0.0.1 ::1", ""},
      {R"({"server_port": -1})", "localhost", 65535, "127.0.0.1 ::1", ""},
      {R"({"server_port": true, "other": 1})", "localhost", 1, "127.0.0.1 ::1", ""},
      {"", "localhost", 9570, "127.0.0.1 ::1", "[warning] failed to parse brisel-config.json"},
      {"[1, 2]", "localhost", 9570, "127.0.0.1 ::1",
       "[warning] brisel-config.json is not an object"},
      {R"({"server_host": "127.0.0.1", "server_port": "80"})", "localhost", 9570, "127.0.0.1 ::1",
       "[warning] brisel-config.json is not an object"},
      {R"({"server_port": 5000000000})", "localhost", 9570, "127.0.0.1 ::1",
       "[warning] brisel-config.json is not an object"},
      {R"({"allowed_origins": "https://a.example"})", "localhost", 9570, "127.0.0.1 ::1",
       "[warning] brisel-config.json is not an object"},
      {R"({"server_host": "127.0.0.1"})", "127.0.0.1", 9570, "127.0.0.1", ""},
      {R"({"server_host": "::1"})", "::1", 9570, "::1", ""},
      {R"({"server_host": "0.0.0.0"})", "0.0.0.0", 9570, "127.0.0.1 ::1",
       "[warning] server_host \"0.0.0.0\" is not a loopback host"},
      {R"({"server_host": ""})", "", 9570, "127.0.0.1 ::1", "[warning] server_host \"\" is not"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    TemporaryFolder folder;
    const fs::path file = folder.path() / "brisel-config.json";
    if (c.file)
      std::ofstream(file, std::ios::binary) << *c.file;
    CapturedLog log;
    AppConfig config;
    config.load(file);
    EXPECT_EQ(config.server_host, c.host);
    EXPECT_EQ(config.server_port, c.port);
    // Runs before the log is examined, so warnings from load and from listenAddresses both count.
    EXPECT_EQ(addressesText(listenAddresses(config.server_host)), c.listen);
    EXPECT_NE(log.text().find("[info] load app config from brisel-config.json"), std::string::npos);
    if (c.warning.empty())
      EXPECT_EQ(log.text().find("[warning]"), std::string::npos) << log.text();
    else
      EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
  }
}

TEST(BriselConfig, KeepsTheAllowedOrigins) {
  TemporaryFolder folder;
  const fs::path file = folder.path() / "brisel-config.json";
  std::ofstream(file) << R"({"allowed_origins": ["https://a.example", "https://b.example:8443"]})";
  AppConfig config;
  config.load(file);
  EXPECT_EQ(config.allowed_origins,
            (std::vector<std::string>{"https://a.example", "https://b.example:8443"}));
}

namespace {

// std::tm counts years from 1900 and months from 0, so 2024-03-02 is stored as tm_year 124, tm_mon
// 2 and tm_mday 2; the seconds stay 0.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour,
                                                int minute) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  // A negative value lets mktime decide whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

} // namespace

// Two messages stamped around 00:30 on 2 March go to one sink: 00:29 still belongs to the file of
// 1 March, 00:31 to that of 2 March. The logs folder is not created here, so the sink has to make
// it.
TEST(BriselDailyLog, BeginsANewFileAtHalfPastMidnight) {
  TemporaryFolder folder;
  const fs::path base = folder.path() / "logs" / "kvQuorvat.txt";
  DailyLogSink sink(base);
  sink.set_pattern("%v");
  const std::pair<int, const char *> lines[] = {{29, "before"}, {31, "after"}};
  for (const auto &[minute, text] : lines) {
    spdlog::details::log_msg message(spdlog::source_loc{}, "daily_logger", spdlog::level::info,
                                     text);
    // The sink picks the file by the message's time, not by the clock, so the test need not wait
    // for midnight.
    message.time = localTime(2024, 3, 2, 0, minute);
    sink.log(message);
  }
  sink.flush();
  EXPECT_EQ(brisel_test::readText(folder.path() / "logs" / "kvQuorvat_2024-03-01.txt"), "before\n");
  // Requests carry page content: the files are the user's alone.
  EXPECT_EQ(fs::status(folder.path() / "logs" / "kvQuorvat_2024-03-02.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(brisel_test::readText(folder.path() / "logs" / "kvQuorvat_2024-03-02.txt"), "after\n");
  EXPECT_EQ(dailyLogFileName(base, localTime(2024, 12, 31, 23, 59)),
            folder.path() / "logs" / "kvQuorvat_2024-12-31.txt");
}

// A line feed, carriage return or escape byte in a message must come out as visible text, or a
// request could start a line that looks like an entry of its own. The one real line feed left ends
// the line.
TEST(BriselDailyLog, KeepsWhatARequestForgesOnOneEscapedLine) {
  TemporaryFolder folder;
  const fs::path base = folder.path() / "logs" / "kvQuorvat.txt";
  DailyLogSink sink(base);
  sink.set_pattern("[%l] %v");
  const std::string forged = "message type: x\n[12:00:00.000][info][main Line 1] forged\r\x1b[2J";
  spdlog::details::log_msg message(spdlog::source_loc{}, "daily_logger", spdlog::level::info,
                                   forged);
  sink.log(message);
  sink.flush();
  // Named after message.time, so the right file is read even when the day changes during the test.
  EXPECT_EQ(brisel_test::readText(dailyLogFileName(base, message.time)),
            "[info] message type: x\\n[12:00:00.000][info][main Line 1] forged\\r\\x1b[2J\n");
}

// Goes through the default logger, so the macro, the pattern and the file are checked together.
// TestBody is the method in which GoogleTest puts the code of a TEST.
TEST(BriselDailyLog, WritesTheFunctionAndLineOfEachCall) {
  TemporaryFolder folder;
  startLog(folder.path());
  // The statement below takes its own line number minus one as this call's, so nothing may be put
  // between the two.
  SPDLOG_WARN("a {0} line", "logged");
  const int line = __LINE__ - 1;
  spdlog::default_logger()->flush();
  const std::string text = brisel_test::readText(
      dailyLogFileName(folder.path() / "logs" / "kvQuorvat.txt", std::chrono::system_clock::now()));
  EXPECT_NE(text.find("][warning][TestBody Line " + std::to_string(line) + "] a logged line\n"),
            std::string::npos)
      << text;
  endLog();
}

// Day 30 is the last one kept; day 31 goes. Every file here is written just now, so the age can
// only come from the date in the name, not from the modification time.
TEST(BriselDailyLog, RemovesTheFilesOfMoreThanThirtyDaysAgoAtStart) {
  TemporaryFolder folder;
  const fs::path logs = folder.path() / "logs";
  fs::create_directories(logs);
  const auto now = std::chrono::system_clock::now();
  const auto daysAgo = [&](int days) {
    return dailyLogFileName(logs / "kvQuorvat.txt", now - std::chrono::hours(24) * days);
  };
  // The last two must survive although they look similar: one has the log's name but no date, the
  // other an old date but a different name.
  const fs::path kept[] = {daysAgo(0), daysAgo(29), daysAgo(30), logs / "kvQuorvat_notes.txt",
                           logs / "other_2001-01-01.txt"};
  const fs::path removed[] = {daysAgo(31), daysAgo(400), logs / "kvQuorvat_2001-01-01.txt"};
  for (const auto &file : kept)
    std::ofstream(file) << "kept";
  for (const auto &file : removed)
    std::ofstream(file) << "old";
  startLog(folder.path());
  endLog();
  for (const auto &file : kept)
    EXPECT_TRUE(fs::exists(file)) << file;
  for (const auto &file : removed)
    EXPECT_FALSE(fs::exists(file)) << file;
}

namespace {

// Waits (up to a minute) until a program started on the port upgrades a connection.
bool answersWebSockets(std::uint16_t port) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    ProbeClient client;
    // 101 is the HTTP status of a completed upgrade. 0, when nothing accepts the connection yet,
    // and a refusal are both tried again.
    if (client.connect(port, "/") == 101)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

} // namespace

TEST(BriselSecondInstance, ShowsTheNoticeAndEndsWithZero) {
  TemporaryFolder folder;
  const std::uint16_t port = brisel_test::freePort();
  // Both starts get this home and its environment, so they read the same port from the
  // configuration.
  brisel_test::ProgramHome home(folder.path(), R"({"server_port": )" + std::to_string(port) + "}");
  brisel_test::RunningProgram first({home.program.string()}, home.environment(),
                                    folder.path() / "first.txt");
  // The first instance is up once it answers.
  ASSERT_TRUE(answersWebSockets(port)) << brisel_test::readText(folder.path() / "first.txt");

  const auto second = brisel_test::runToEnd({home.program.string()}, home.environment());
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_NE(second.err.find("程序已运行！"), std::string::npos) << second.err;
  EXPECT_TRUE(first.isRunning());
  // The first instance was asked through its socket and showed its window (its log is
  // flushed every few seconds).
  const fs::path log = dailyLogFileName(home.program.parent_path() / "logs" / "kvQuorvat.txt",
                                        std::chrono::system_clock::now());
  bool shown = false;
  for (int attempt = 0; attempt < 600 && !shown; ++attempt) {
    shown = brisel_test::readText(log).find("another start asked for the window: shown") !=
            std::string::npos;
    if (!shown)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(shown) << brisel_test::readText(log);
  EXPECT_EQ(first.terminate(), 0);
}

namespace {

// Whether a look at the program's threads finds none of them running.
bool noThreadRunning(pid_t pid) {
  // Linux lists one directory per thread here. The threads are read one after another, so the
  // result is a sample, not one instant for all.
  for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const std::string stat = brisel_test::readText(task.path() / "stat");
    // The state letter follows the thread's name in parentheses, and the name may itself hold
    // parentheses, so the last one counts: in "42 (a) b) S 1" it is at index 8 and the state at 8
    // + 2 = 10, S.
    const auto close = stat.rfind(')');
    // R means running or ready to run. A stat text that is empty or cut short is passed over.
    if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'R')
      return false;
  }
  return true;
}

} // namespace

TEST(BriselDescriptors, ManyConnectionsUnderALowLimitLeaveTheServerIdleAndServing) {
  TemporaryFolder folder;
  const std::uint16_t port = brisel_test::freePort();
  brisel_test::ProgramHome home(folder.path(), R"({"server_port": )" + std::to_string(port) + "}");
  // prlimit sets the limit and then replaces itself with the program, so program.pid() below is
  // the server's own process.
  brisel_test::RunningProgram program(
      {"/usr/bin/prlimit", "--nofile=128:128", home.program.string()}, home.environment(),
      folder.path() / "err.txt");
  ASSERT_TRUE(answersWebSockets(port)) << brisel_test::readText(folder.path() / "err.txt");

  // 200 connections that say nothing, more than the program has descriptors for.
  boost::asio::io_context io;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets;
  for (int i = 0; i < 200; ++i) {
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
    boost::system::error_code error;
    // Can succeed before the program accepts, since the system completes connections from the
    // listen queue; a refusal shows up later as a close.
    socket->connect({boost::asio::ip::address_v4::loopback(), port}, error);
    ASSERT_FALSE(error) << i << ": " << error.message();
    sockets.push_back(std::move(socket));
  }
  // Those beyond the program's bound are closed by it at once; once they are, it is idle.
  const auto closedByTheProgram = [&] {
    int closed = 0;
    for (const auto &socket : sockets) {
      boost::system::error_code error;
      // Otherwise the read would block on a connection that is still open and silent; now it
      // returns an error other than eof.
      socket->non_blocking(true);
      char byte = 0;
      socket->read_some(boost::asio::buffer(&byte, 1), error);
      closed += error == boost::asio::error::eof ? 1 : 0;
    }
    return closed;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (closedByTheProgram() < 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // With 128 descriptors, at least 200 - 128 = 72 connections cannot be held; asking for 100 also
  // demands that the program keeps no more than 100 of them.
  EXPECT_GE(closedByTheProgram(), 100) << "connections beyond the bound are refused";
  // A server that spins on its accept errors is never seen idle.
  bool idle = false;
  const auto idleDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // One look without a running thread is enough; yielding instead of sleeping takes many looks in
  // the time allowed.
  while (!(idle = noThreadRunning(program.pid())) &&
         std::chrono::steady_clock::now() < idleDeadline)
    std::this_thread::yield();
  EXPECT_TRUE(idle) << "the server spins";

  // Closes the test's ends of all the connections. The program needs a moment to notice and free
  // its descriptors, hence the retries below.
  sockets.clear();
  bool served = false;
  for (int attempt = 0; attempt < 600 && !served; ++attempt) {
    ProbeClient client;
    served = client.connect(port, "/?clientId=after") == 101 &&
             client.send(R"({"type":"rotate"})") &&
             client.read(std::chrono::minutes(2)).value_or("") ==
                 R"({"data":[],"errorCode":0,"type":"rotate"})";
    if (!served)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served);
  EXPECT_EQ(program.terminate(), 0);
}
