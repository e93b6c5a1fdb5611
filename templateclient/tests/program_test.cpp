// The built brisel, copied into a folder of its own beside its configuration and started
// offscreen with private folders, over real WebSocket connections: briselprobe and a Beast
// client.
#include "costly_images.h"
#include "layout_pages.h"
#include "probe_client.h"
#include "program_support.h"
#include "server_fixture.h"

#include <fennix/page_rect.h>
#include <twain/testing/scripted_source.h>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <boost/beast/websocket/rfc6455.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace brisel_test;

namespace {

// The replies briselprobe printed, parsed.
std::vector<nlohmann::json> repliesOf(const Finished &run) {
  std::vector<nlohmann::json> replies;
  std::istringstream lines(run.out);
  // A line that is not JSON becomes a discarded value instead of an exception, so it still counts
  // as a reply.
  for (std::string line; std::getline(lines, line);)
    replies.push_back(nlohmann::json::parse(line, nullptr, false));
  return replies;
}

// A figure of the process's /proc status in kilobytes ("VmRSS", "VmHWM"); -1 when unread.
long memoryFigure(pid_t pid, const std::string &name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0)
      return std::stol(line.substr(name.size() + 1));
  return -1;
}

// Turns x, y, width and height into inclusive edges: x 10 and width 5 give a right edge of 14. A
// missing field counts as -100, so an empty object gives -100, -100, -201, -201, far from a
// printed mark.
fennix::PageRect rectOf(const nlohmann::json &box) {
  const int x = box.value("x", -100), y = box.value("y", -100);
  return {x, y, x + box.value("width", -100) - 1, y + box.value("height", -100) - 1};
}

} // namespace

TEST(BriselProgram, ServesOverLoopbackUntilEnded) {
  TemporaryFolder folder;
  const std::uint16_t port = freePort();
  // The one configured origin is what the two --origin runs below are measured against.
  ProgramHome home(folder.path(), R"({"server_port": )" + std::to_string(port) +
                                      R"(, "allowed_origins": ["https://platform.example"]})");
  RunningProgram brisel({home.program.string()}, home.environment(), folder.path() / "err.txt");
  ASSERT_GT(brisel.pid(), 0);

  // Kept open through the test: it must go on working while others misbehave.
  ProbeClient steady;
  // Tries until the handshake answers 101, the switch to WebSocket, with 100 ms between tries: 600
  // tries allow at least a minute for starting up. The count is tested first, so no connection is
  // tried after the last one.
  for (int attempt = 0; attempt < 600 && steady.connect(port, "/?clientId=steady") != 101;
       ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(steady.isOpen()) << brisel_test::readText(folder.path() / "err.txt");

  const std::string probe = BRISELPROBE_PROGRAM;
  // The empty environment is enough for the probe, which is started by its path.
  const auto notJson = runToEnd({probe, "--port", std::to_string(port), "--client", "p", "--wait",
                                 "180", "--replies", "1", "not json"},
                                {});
  EXPECT_EQ(notJson.exitCode, 0) << notJson.err;
  EXPECT_EQ(notJson.out, "{\"errorCode\":10000,\"errorMessage\":\"消息格式错误：不是JSON\"}\n");

  const auto foreign = runToEnd({probe, "--port", std::to_string(port), "--origin",
                                 "https://evil.example", "--wait", "1", "{}"},
                                {});
  // The refusal comes in the HTTP handshake, before any message is exchanged, so it shows in the
  // probe's exit code and error output and not as a JSON reply.
  EXPECT_EQ(foreign.exitCode, 4);
  EXPECT_NE(foreign.err.find("HTTP 403"), std::string::npos) << foreign.err;

  const auto allowed =
      runToEnd({probe, "--port", std::to_string(port), "--origin", "https://platform.example",
                "--wait", "180", "--replies", "1", "{\"type\":\"x\"}"},
               {});
  EXPECT_EQ(allowed.out, "{\"errorCode\":10001,\"errorMessage\":\"不支持的类型\"}\n");

  ProbeClient big;
  ASSERT_EQ(big.connect(port, "/?clientId=big"), 101);
  // 101 MiB, or 105,906,176 bytes, in one message. The result of send is left unchecked, as the
  // server may close while the data is still on its way; the close code is what counts.
  big.send(std::string(101u << 20, 'x'));
  ASSERT_TRUE(big.waitClosed(std::chrono::minutes(2)));
  EXPECT_EQ(big.closeReason().code, boost::beast::websocket::close_code::too_big);

  // The connection opened first must still answer after the refusals and the oversized message. An
  // array is valid JSON, so it gets the same code 10000 as the text above but another message.
  ASSERT_TRUE(steady.send("[1,2]"));
  EXPECT_EQ(steady.read(std::chrono::minutes(2)).value_or(""),
            R"({"errorCode":10000,"errorMessage":"消息格式错误：不是一个JSON Object"})");
  EXPECT_TRUE(brisel.isRunning());

  // Ended by its process id: it stops the worker and the server and ends normally.
  EXPECT_EQ(brisel.terminate(), 0);
  fs::path logFile;
  // Read after the program has ended, so that the lines about stopping are in the log. The logs
  // folder lies beside the copied program.
  for (const auto &entry : fs::directory_iterator(home.program.parent_path() / "logs"))
    logFile = entry.path();
  const std::string log = brisel_test::readText(logFile);
  EXPECT_NE(log.find("[info][main Line"), std::string::npos) << log;
  EXPECT_NE(log.find("program start."), std::string::npos);
  EXPECT_NE(log.find("Stopping worker..."), std::string::npos);
}

// Two generated pages through a folder source, the only scanner the program finds.
TEST(BriselProgram, ScansTheFolderSourcesPagesForBriselprobe) {
  TemporaryFolder folder;
  const std::uint16_t port = freePort();
  ProgramHome home(folder.path(), R"({"server_port": )" + std::to_string(port) + "}");
  const fs::path pages = folder.path() / "pages";
  fs::create_directories(pages);
  // The mark is both the page's grey value and part of its file name, so page-60.bmp sorts before
  // page-90.bmp, the order in which the replies are checked below.
  for (std::uint8_t mark : {60, 90})
    ASSERT_TRUE(
        twain::testing::WritePageFile((pages / ("page-" + std::to_string(mark) + ".bmp")).string(),
                                      twain::testing::MarkedPage(8, mark, 120, 80)));
  auto environment = home.environment();
  // Added to a copy of the environment, so it reaches this one program and not the test's own
  // process.
  environment.push_back("TWAIN_FOLDER_SOURCES=" + pages.string());
  RunningProgram brisel({home.program.string()}, environment, folder.path() / "err.txt");
  ASSERT_GT(brisel.pid(), 0);
  ProbeClient ready;
  for (int attempt = 0; attempt < 600 && ready.connect(port, "/?clientId=ready") != 101; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(ready.isOpen()) << brisel_test::readText(folder.path() / "err.txt");

  nlohmann::json reply;
  // The window lists the scanners once it is up; until then a scan finds none.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const auto run =
        runToEnd({BRISELPROBE_PROGRAM, "--port", std::to_string(port), "--client", "maker",
                  "--wait", "180", "--replies", "1", R"({"type":"scan","param":{}})"},
                 {});
    const auto replies = repliesOf(run);
    ASSERT_EQ(replies.size(), 1u) << run.out.substr(0, 300) << run.err;
    reply = replies.front();
    // Just 20010 leads to another try; success or another error ends the loop and is judged below.
    // After ten tries the last reply is judged as it is.
    if (reply.value("errorCode", -1) != 20010)
      break;
  }
  ASSERT_EQ(reply.value("errorCode", -1), 0) << reply.dump().substr(0, 300);
  ASSERT_EQ(reply["data"].size(), 2u);
  // The first pixel tells the pages apart and shows that each came through with its grey value
  // unchanged.
  EXPECT_EQ(dataUrlPixel(reply["data"][0]["base64"], 0, 0), 60);
  EXPECT_EQ(dataUrlPixel(reply["data"][1]["base64"], 0, 0), 90);
  EXPECT_EQ(brisel.terminate(), 0);
}

// A generated page through the running program, its requests over one connection (the images
// a connection stores go with it).
TEST(BriselProgram, AnalysesAGeneratedPageOverOneConnection) {
  TemporaryFolder folder;
  const std::uint16_t port = freePort();
  ProgramHome home(folder.path(), R"({"server_port": )" + std::to_string(port) + "}");
  RunningProgram brisel({home.program.string()}, home.environment(), folder.path() / "err.txt");
  ASSERT_GT(brisel.pid(), 0);
  ProbeClient maker;
  for (int attempt = 0; attempt < 600 && maker.connect(port, "/?clientId=maker") != 101; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(maker.isOpen()) << brisel_test::readText(folder.path() / "err.txt");

  // The geometry the sheet was generated from gives the expected positions, so the replies are
  // compared with known edges and not with a stored result.
  const sheetgen::PageGeometry &page = PagesOf("a4-200").sheet.pages[0];
  std::vector<std::uint8_t> png;
  cv::imencode(".png", PagesOf("a4-200").bgr[0], png);
  // The wait only bounds a hang, so it is generous for a loaded machine.
  const auto ask = [&](const std::string &message) {
    // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
    // void. A missing reply is parsed as null.
    EXPECT_TRUE(maker.send(message));
    return nlohmann::json::parse(maker.read(std::chrono::minutes(3)).value_or("null"));
  };
  // The three braces after param build a list holding one object with the field base64.
  const nlohmann::json stored = ask(
      nlohmann::json{{"type", "set_images"}, {"param", {{{"base64", dataUrl("image/png", png)}}}}}
          .dump());
  ASSERT_EQ(stored.value("errorCode", -1), 0) << stored.dump().substr(0, 300);
  // The program chooses the id; the later requests name the stored image by it, and the anchors
  // come back under it.
  const std::string id = stored["data"][0]["id"];
  ASSERT_EQ(ask(R"({"type":"start_making_template"})").value("errorCode", -1), 0);

  const sheetgen::TemplateRect &anchor = page.anchors.front();
  // Drawn 15 pixels too large on each side, as a hand would draw it. A program that merely echoed
  // this rectangle would be 15 off at the left edge, where 2 are allowed.
  const nlohmann::json drawn = {{"x", anchor.left - 15},
                                {"y", anchor.top - 15},
                                {"width", anchor.Width() + 30},
                                {"height", anchor.Height() + 30}};
  const nlohmann::json manual = ask(
      nlohmann::json{{"type", "manual_anchor"}, {"param", {{"id", id}, {"rect", drawn}}}}.dump());
  const fennix::PageRect printed{anchor.left, anchor.top, anchor.right, anchor.bottom};
  // A reply without data becomes an empty object here, so it fails the distance check and the
  // reply is printed.
  EXPECT_LE(fennix::EdgeDistance(rectOf(manual.value("data", nlohmann::json::object())), printed),
            2)
      << manual.dump();
  const nlohmann::json anchors =
      ask(nlohmann::json{{"type", "auto_anchor"}, {"param", {id}}}.dump());
  // The count is asserted first because the next check reads the first entry, which must be the
  // same printed anchor as in the manual request.
  ASSERT_EQ(anchors["data"][id].size(), page.anchors.size()) << anchors.dump();
  EXPECT_LE(fennix::EdgeDistance(rectOf(anchors["data"][id][0]), printed), 2) << anchors.dump();
  EXPECT_EQ(brisel.terminate(), 0);
}

// Files that cost the image library gigabytes or minutes before any check: each is answered
// with an error while the program stays small, and an end signal right after one is sent
// still ends the program.
TEST(BriselProgram, AnswersCostlyImagesWithErrorsAndEndsOnSignal) {
  TemporaryFolder folder;
  const std::uint16_t port = freePort();
  ProgramHome home(folder.path(), R"({"server_port": )" + std::to_string(port) + "}");
  RunningProgram brisel({home.program.string()}, home.environment(), folder.path() / "err.txt");
  ASSERT_GT(brisel.pid(), 0);
  ProbeClient client;
  for (int attempt = 0; attempt < 600 && client.connect(port, "/?clientId=maker") != 101; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(client.isOpen()) << brisel_test::readText(folder.path() / "err.txt");

  // The data URL names image/png for the JPEG cases too, so its type does not match their bytes.
  const auto message = [](const std::vector<unsigned char> &bytes) {
    return nlohmann::json{{"type", "set_images"},
                          {"param", {{{"base64", dataUrl("image/png", bytes)}}}}}
        .dump();
  };
  // Kept in a variable because it is sent twice: as a case in the loop, and again just before the
  // end signal.
  const std::string manyScans = message(WithRepeatedLastScan(ProgressiveJpeg(7000, 9900), 20000));
  const std::vector<unsigned char> smallManyScans =
      WithRepeatedLastScan(ProgressiveJpeg(64, 64), 1000);
  struct Case {
    std::string name;
    std::string message;
  };
  // Small to send but large to decode. The text chunks inflate to 790 MB together; 20000 x 20000
  // is 400 million pixels, declared by a file that holds 64 x 64.
  std::vector<Case> cases = {
      {"100 zTXt chunks of 7.9 MB", message(PngWithTextChunks(100, 7900000))},
      {"a PNG of 10 x 10 whose image data inflates to 64 MiB",
       message(PngWithImageData(64u << 20))},
      {"a progressive JPEG declaring 20000 x 20000",
       message(WithDeclaredSize(ProgressiveJpeg(64, 64), 20000, 20000))},
      {"a JPEG of 7000 x 9900 with 20000 scans", manyScans},
  };
  // Pairs every kind of stray bytes with every place, so the scans must be counted even when such
  // bytes stand before a marker.
  for (const auto &stray : JpegStrayBytes())
    for (const auto &place : kJpegStrayPlaces)
      cases.push_back({"1000 scans behind " + stray.name + " " + place.name,
                       message(WithBytesBefore(smallManyScans, place.marker, stray.bytes))});
  // Taken after start-up and before the first costly file. The peak read later covers the whole
  // life of the process, so the difference also includes a higher peak reached while starting.
  const long start = memoryFigure(brisel.pid(), "VmRSS");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client.send(c.message));
    // No reply within two minutes becomes null and then -1, which fails this case by name and lets
    // the loop go on.
    const auto reply = nlohmann::json::parse(client.read(std::chrono::minutes(2)).value_or("null"));
    EXPECT_EQ(reply.is_object() ? reply.value("errorCode", -1) : -1, 20005) << reply.dump();
  }
  EXPECT_TRUE(brisel.isRunning());
  // The page-sized file of 20000 scans is refused at its 101st scan, while the decoder holds
  // its coefficients (139 MB) but no pixels.
  EXPECT_LT(memoryFigure(brisel.pid(), "VmHWM") - start, 200 * 1024)
      << "kilobytes more at the peak";

  // The reply is not read, so the signal can arrive while the file is still being handled.
  // terminate waits up to 30 seconds, and 0 means a normal exit, not a death by signal.
  ASSERT_TRUE(client.send(manyScans));
  EXPECT_EQ(brisel.terminate(), 0);
}
