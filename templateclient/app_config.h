// The template client's configuration: brisel-config.json beside the program, read once at
// start-up before any other thread exists, then only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class AppConfig {
public:
  // The process's configuration (created on the first call).
  static AppConfig &instance();

  // Fills the configuration from brisel-config.json in the program's folder.
  void load();
  // Fills it from the file; a missing file, text that is not JSON or not an object, or a
  // member of the wrong type leaves the defaults, with a warning in the log.
  void load(const std::filesystem::path &file);

  std::string server_host = "localhost";
  std::uint16_t server_port = 9570;
  // Web origins besides the loopback ones whose pages may connect, as "scheme://host[:port]".
  std::vector<std::string> allowed_origins;
};
