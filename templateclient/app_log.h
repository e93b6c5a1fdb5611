// The template client's daily log: every line goes through spdlog's default logger with the
// calling function and line (SPDLOG_INFO, SPDLOG_WARN, SPDLOG_ERROR). At start-up the default
// logger becomes "daily_logger", writing logs/kvQuorvat_YYYY-MM-DD.txt; a log day begins at
// 00:30 local time, so lines of 00:29 still go to the previous day's file.
#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// The file a line of that time goes to: the base name with the log day's date before the
// extension ("logs/kvQuorvat.txt" -> "logs/kvQuorvat_2024-03-01.txt").
std::filesystem::path dailyLogFileName(const std::filesystem::path &base,
                                       std::chrono::system_clock::time_point time);

// The daily files of the base older than the days before the log day of now (by the date in
// their names) are removed; returns how many went.
int removeOldDailyLogs(const std::filesystem::path &base, std::chrono::system_clock::time_point now,
                       int keptDays);

// The text with its control characters written out ("\n", "\r", "\t", "\x1b"...), so that
// whatever a request carries stays on its own line of the log.
std::string escapedLogText(std::string_view text);

// Writes each line to the file of its own time, appending, its control characters escaped.
class DailyLogSink : public spdlog::sinks::base_sink<std::mutex> {
public:
  // The files are the user's alone, like the scanning client's log.
  explicit DailyLogSink(std::filesystem::path base);

protected:
  void sink_it_(const spdlog::details::log_msg &message) override;
  void flush_() override { m_file.flush(); }

private:
  std::filesystem::path m_base;
  std::filesystem::path m_current;
  spdlog::details::file_helper m_file;
};

// Makes "daily_logger" over logs/kvQuorvat.txt in the folder the default logger, with the
// line pattern "[%H:%M:%S.%e][%l][%! Line %#] %v", flushed every 3 seconds; the files of
// more than kLogKeptDays ago go first.
inline constexpr int kLogKeptDays = 30;
void startLog(const std::filesystem::path &folder);
// Flushes and stops the logging (at exit).
void endLog();
