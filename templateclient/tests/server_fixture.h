// An in-process template client for tests: a shared context over a temporary image folder,
// its server on a loopback port of the system's choosing, its worker, and Beast clients.
#pragma once

#include "app_context.h"
#include "probe_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisel_test {

// A fresh temporary folder, removed with the object.
class TemporaryFolder {
public:
  TemporaryFolder();
  ~TemporaryFolder();
  const std::filesystem::path &path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// Log lines (from any thread) go to a text for the object's lifetime.
class CapturedLog {
public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog &) = delete;
  CapturedLog &operator=(const CapturedLog &) = delete;
  std::string text();
  // Waits until a line holding the words (or one of the alternatives) has been logged; false
  // when none came in the time.
  bool waitFor(const std::string &words, std::chrono::milliseconds limit) {
    return waitFor(std::vector<std::string>{words}, limit);
  }
  bool waitFor(const std::vector<std::string> &alternatives, std::chrono::milliseconds limit);

private:
  class Sink;
  std::shared_ptr<Sink> m_sink;
  std::shared_ptr<spdlog::logger> m_previous;
};

class ServerFixture : public ::testing::Test {
public:
  static constexpr auto kReplyTime = std::chrono::seconds(120);
  static constexpr auto kSilenceTime = std::chrono::milliseconds(500);

protected:
  // Starts the server with m_limits.
  void SetUp() override;
  void TearDown() override;

  // Starts the worker (the server runs from SetUp).
  void startWorker();
  // A connection of the client id; fails the test when it is not upgraded.
  std::unique_ptr<ProbeClient> connect(const std::string &clientId);
  // Sends the text and returns the parsed reply (null when none came in time).
  nlohmann::json ask(ProbeClient &client, const std::string &text);
  nlohmann::json ask(ProbeClient &client, const nlohmann::json &request) {
    return ask(client, request.dump());
  }

  std::filesystem::path imageFolder() const { return m_folder.path() / "store"; }
  // The stored PNG files.
  std::vector<std::filesystem::path> storedImages() const;

  TemporaryFolder m_folder;
  AppConfig m_config;
  ConnectionLimits m_limits;
  std::unique_ptr<AppContext> m_context;
  std::uint16_t m_port = 0;
};

// An image of the size encoded in the format (FreeImage's FIF_PNG, FIF_JPEG...).
std::vector<std::uint8_t> encodedImage(unsigned width, unsigned height, int format);
// "data:<mime>;base64," and the bytes.
std::string dataUrl(const std::string &mime, const std::vector<std::uint8_t> &bytes);
// Width and height of an image file or of the image in a data URL; nothing when unreadable.
std::optional<std::pair<unsigned, unsigned>> imageFileSize(const std::filesystem::path &file);
std::optional<std::pair<unsigned, unsigned>> dataUrlImageSize(const std::string &url);
// The grey (green channel) of a pixel, counted from the top left, of the image in a data URL.
std::optional<int> dataUrlPixel(const std::string &url, unsigned x, unsigned y);

} // namespace brisel_test
