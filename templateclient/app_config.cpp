/*
 * Turns a JSON file into the settings of the one process-wide AppConfig. The file's text is parsed
 * without exceptions, configFrom checks the document and fills a fresh AppConfig, with portFrom
 * judging the port, and the result replaces the object as a whole. A wrong member therefore cannot
 * leave a half-read configuration behind. Failures end in a log warning and a return, so the
 * caller gets no error to handle.
 */
#include "app_config.h"

#include "app_log.h"

#include <win/folders.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

namespace {

constexpr char kConfigFileName[] = "brisel-config.json";

// The port as a signed 32-bit integer (a fraction cut off, true and false as 1 and 0), of
// which the low 16 bits count; nothing for any other value.
std::optional<std::uint16_t> portFrom(const nlohmann::json &value) {
  constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr auto kHighest = std::numeric_limits<std::int32_t>::max();
  if (value.is_boolean())
    return value.get<bool>() ? 1 : 0;
  // Tested before the signed case because is_number_integer is true for unsigned values too, and
  // reading a huge one as int64 would turn it negative.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // The range is that of 32 bits, not of a port: 75106 (65536 + 9570) passes and gives 9570,
    // while 4294967296 gives nothing.
    if (number > static_cast<std::uint64_t>(kHighest))
      return std::nullopt;
    return static_cast<std::uint16_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < kLowest || number > kHighest)
      return std::nullopt;
    // A negative number wraps: -1 becomes 0xFFFFFFFF, whose low 16 bits are 65535.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(number));
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // Checked before the cast, since converting a double outside the target's range is undefined;
    // 9570.9 has already become 9570.
    if (!std::isfinite(number) || number < kLowest || number > kHighest)
      return std::nullopt;
    return static_cast<std::uint16_t>(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(number)));
  }
  return std::nullopt;
}

// The configuration the document gives, or nothing when a member has the wrong type.
std::optional<AppConfig> configFrom(const nlohmann::json &document) {
  if (!document.is_object())
    return std::nullopt;
  // Starts with the class's defaults, so an absent member keeps its default; other members of the
  // document are ignored.
  AppConfig config;
  if (const auto host = document.find("server_host"); host != document.end()) {
    if (!host->is_string())
      return std::nullopt;
    config.server_host = host->get<std::string>();
  }
  if (const auto port = document.find("server_port"); port != document.end()) {
    const auto value = portFrom(*port);
    if (!value)
      return std::nullopt;
    config.server_port = *value;
  }
  if (const auto origins = document.find("allowed_origins"); origins != document.end()) {
    if (!origins->is_array())
      return std::nullopt;
    // One entry that is not a string rejects the whole document, host and port included.
    for (const auto &origin : *origins) {
      if (!origin.is_string())
        return std::nullopt;
      config.allowed_origins.push_back(origin.get<std::string>());
    }
  }
  return config;
}

} // namespace

AppConfig &AppConfig::instance() {
  static AppConfig config;
  return config;
}

void AppConfig::load() { load(win::ProgramFolder() / kConfigFileName); }

void AppConfig::load(const std::filesystem::path &file) {
  SPDLOG_INFO("load app config from brisel-config.json");
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    SPDLOG_WARN("there is no brisel-config.json");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  const nlohmann::json document = nlohmann::json::parse(
      std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  // A file that exists but cannot be opened reads as empty text, so both cases end here.
  if (!in.is_open() || document.is_discarded()) {
    SPDLOG_WARN("failed to parse brisel-config.json");
    return;
  }
  const auto config = configFrom(document);
  if (!config) {
    SPDLOG_WARN("brisel-config.json is not an object of server_host (string), server_port "
                "(number) and allowed_origins (array of strings); the defaults are used");
    return;
  }
  *this = *config;
}
