// The built brisel, copied into a folder of its own beside its configuration and started
// offscreen with private folders, over real WebSocket connections: briselprobe and a Beast
// client.
#include "probe_client.h"
#include "program_support.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <boost/beast/websocket/rfc6455.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace brisel_test;

namespace {} // namespace

TEST(BriselProgram, ServesOverLoopbackUntilEnded) {
  TemporaryFolder folder;
  const std::uint16_t port = freePort();
  ProgramHome home(folder.path(), R"({"server_port": )" + std::to_string(port) +
                                      R"(, "allowed_origins": ["https://platform.example"]})");
  RunningProgram brisel({home.program.string()}, home.environment(), folder.path() / "err.txt");
  ASSERT_GT(brisel.pid(), 0);

  // Kept open through the test: it must go on working while others misbehave.
  ProbeClient steady;
  for (int attempt = 0; attempt < 600 && steady.connect(port, "/?clientId=steady") != 101;
       ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(steady.isOpen()) << brisel_test::readText(folder.path() / "err.txt");

  const std::string probe = BRISELPROBE_PROGRAM;
  const auto notJson = runToEnd(
      {probe, "--port", std::to_string(port), "--client", "p", "--wait", "3", "not json"}, {});
  EXPECT_EQ(notJson.exitCode, 0) << notJson.err;
  EXPECT_EQ(notJson.out, "{\"errorCode\":10000,\"errorMessage\":\"消息格式错误：不是JSON\"}\n");

  const auto foreign = runToEnd({probe, "--port", std::to_string(port), "--origin",
                                 "https://evil.example", "--wait", "1", "{}"},
                                {});
  EXPECT_EQ(foreign.exitCode, 4);
  EXPECT_NE(foreign.err.find("HTTP 403"), std::string::npos) << foreign.err;

  const auto allowed = runToEnd({probe, "--port", std::to_string(port), "--origin",
                                 "https://platform.example", "--wait", "3", "{\"type\":\"x\"}"},
                                {});
  EXPECT_EQ(allowed.out, "{\"errorCode\":10001,\"errorMessage\":\"不支持的类型\"}\n");

  ProbeClient big;
  ASSERT_EQ(big.connect(port, "/?clientId=big"), 101);
  big.send(std::string(101u << 20, 'x'));
  ASSERT_TRUE(big.waitClosed(std::chrono::seconds(60)));
  EXPECT_EQ(big.closeReason().code, boost::beast::websocket::close_code::too_big);

  ASSERT_TRUE(steady.send("[1,2]"));
  EXPECT_EQ(steady.read(std::chrono::seconds(20)).value_or(""),
            R"({"errorCode":10000,"errorMessage":"消息格式错误：不是一个JSON Object"})");
  EXPECT_TRUE(brisel.isRunning());

  // Ended by its process id: it stops the worker and the server and ends normally.
  EXPECT_EQ(brisel.terminate(), 0);
  fs::path logFile;
  for (const auto &entry : fs::directory_iterator(home.program.parent_path() / "logs"))
    logFile = entry.path();
  const std::string log = brisel_test::readText(logFile);
  EXPECT_NE(log.find("[info][main Line"), std::string::npos) << log;
  EXPECT_NE(log.find("program start."), std::string::npos);
  EXPECT_NE(log.find("Stopping worker..."), std::string::npos);
}
