#include "app_log.h"

#include <fmt/format.h>

#include <ctime>

namespace {

// The log day begins at 00:30, not at midnight.
constexpr std::chrono::minutes kDayStartsAt(30);

} // namespace

std::filesystem::path dailyLogFileName(const std::filesystem::path &base,
                                       std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time - kDayStartsAt);
  std::tm day{};
  localtime_r(&seconds, &day);
  const std::string name =
      fmt::format("{}_{:04d}-{:02d}-{:02d}{}", base.stem().string(), day.tm_year + 1900,
                  day.tm_mon + 1, day.tm_mday, base.extension().string());
  return base.parent_path() / name;
}

void DailyLogSink::sink_it_(const spdlog::details::log_msg &message) {
  const std::filesystem::path file = dailyLogFileName(m_base, message.time);
  if (file != m_current) {
    m_file.open(file.string(), false); // appends; makes the folder when missing
    m_current = file;
  }
  spdlog::memory_buf_t line;
  formatter_->format(message, line);
  m_file.write(line);
}

void startLog(const std::filesystem::path &folder) {
  auto sink = std::make_shared<DailyLogSink>(folder / "logs" / "kvQuorvat.txt");
  auto logger = std::make_shared<spdlog::logger>("daily_logger", std::move(sink));
  logger->set_pattern("[%H:%M:%S.%e][%l][%! Line %#] %v");
  spdlog::set_default_logger(std::move(logger));
  spdlog::flush_every(std::chrono::seconds(3));
}

void endLog() { spdlog::shutdown(); }
