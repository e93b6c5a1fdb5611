/*
 * Sends spdlog's default logger to one text file per log day and removes files that have grown too
 * old. The sink derives the file from each message's own time and reopens when the name changes,
 * so the change of day needs no timer. File names and the removal shift the time by the same
 * kDayStartsAt, which keeps them in agreement about the day a line belongs to. startLog comes
 * before the first line meant for these files, endLog after the last.
 */
#include "app_log.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log day begins at 00:30, not at midnight.
constexpr std::chrono::minutes kDayStartsAt(30);

// The log day's date of the time as a number yyyymmdd.
int logDay(std::chrono::system_clock::time_point time) {
  // Moving the time back makes the calendar date the log day: 00:29 on 1 March 2024 becomes 23:59
  // on 29 February, giving 20240229. With the year first, such numbers compare in date order.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time - kDayStartsAt);
  std::tm day{};
  localtime_r(&seconds, &day);
  return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

// The date yyyymmdd of a daily file name "<stem>_YYYY-MM-DD<extension>"; nothing for others.
std::optional<int> dayOfName(const std::string &name, const std::string &stem,
                             const std::string &extension) {
  const std::size_t dateLength = 10;
  // The length comes first because the compares and the substr below rely on it:
  // "kvQuorvat_2024-03-01.txt" has 9 + 1 + 10 + 4 = 24 characters.
  if (name.size() != stem.size() + 1 + dateLength + extension.size() ||
      name.compare(0, stem.size() + 1, stem + "_") != 0 ||
      name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
    return std::nullopt;
  const std::string date = name.substr(stem.size() + 1, dateLength);
  if (date[4] != '-' || date[7] != '-')
    return std::nullopt;
  int parts[3] = {};
  // Offset and length of year, month and day within the date.
  const std::pair<std::size_t, std::size_t> fields[] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; ++i) {
    const char *first = date.data() + fields[i].first;
    const char *last = first + fields[i].second;
    const auto [end, error] = std::from_chars(first, last, parts[i]);
    // A field must be used up entirely; "3a" parses as 3 but stops early and is refused.
    if (error != std::errc() || end != last)
      return std::nullopt;
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

} // namespace

int removeOldDailyLogs(const std::filesystem::path &base, std::chrono::system_clock::time_point now,
                       int keptDays) {
  // With 30 kept days, noon on 31 March 2024 gives 20240301: the file of 1 March stays, that of 29
  // February goes.
  const int oldestKept = logDay(now - std::chrono::hours(24) * keptDays);
  const std::string stem = base.stem().string();
  const std::string extension = base.extension().string();
  std::error_code error;
  int removed = 0;
  // With the error code a folder that does not exist yet gives an empty loop instead of an
  // exception.
  for (const auto &entry : std::filesystem::directory_iterator(base.parent_path(), error)) {
    const auto day = dayOfName(entry.path().filename().string(), stem, extension);
    // The name is checked before the file system is asked, and a file that cannot be removed is
    // not counted.
    if (day && *day < oldestKept && entry.is_regular_file(error) &&
        std::filesystem::remove(entry.path(), error))
      ++removed;
  }
  return removed;
}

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

std::string escapedLogText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. The backslash is doubled so
    // that a typed "\n" (logged as "\\n") differs from a real line break.
    if (byte >= 0x20 && byte != 0x7F && c != '\\') {
      escaped += c;
    } else if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += fmt::format("\\x{:02x}", byte);
    }
  }
  return escaped;
}

namespace {

spdlog::file_event_handlers ownerOnlyFiles() {
  spdlog::file_event_handlers handlers;
  // Made with the user's permissions alone before the library opens the file by name, and an
  // older file's narrowed.
  handlers.before_open = [](const spdlog::filename_t &name) {
    std::error_code ignored;
    // open creates the file but not its folder, so the folder comes first.
    std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ignored);
    const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file >= 0)
      ::close(file);
  };
  // The mode given to open counts just for a file it creates; one left from an earlier run is
  // narrowed here, through the open stream.
  handlers.after_open = [](const spdlog::filename_t &, std::FILE *stream) {
    ::fchmod(::fileno(stream), 0600);
  };
  return handlers;
}

} // namespace

DailyLogSink::DailyLogSink(std::filesystem::path base)
    : m_base(std::move(base)), m_file(ownerOnlyFiles()) {}

// The base sink calls this with its mutex held, so the current file needs no lock of its own.
void DailyLogSink::sink_it_(const spdlog::details::log_msg &message) {
  const std::filesystem::path file = dailyLogFileName(m_base, message.time);
  // The current name starts empty, so the first message opens a file. It is set after open
  // returns: if open throws, the next message tries again.
  if (file != m_current) {
    m_file.open(file.string(), false); // appends; makes the folder when missing
    m_current = file;
  }
  const std::string_view payload(message.payload.data(), message.payload.size());
  const std::string escaped = escapedLogText(payload);
  // The copy's payload is a view of the escaped string, which has to live until the line is
  // formatted.
  spdlog::details::log_msg safe = message;
  safe.payload = spdlog::string_view_t(escaped.data(), escaped.size());
  spdlog::memory_buf_t line;
  formatter_->format(safe, line);
  m_file.write(line);
}

void startLog(const std::filesystem::path &folder) {
  const std::filesystem::path base = folder / "logs" / "kvQuorvat.txt";
  // Runs before the logger exists, so the count is kept and logged once the new logger is in
  // place.
  const int removed = removeOldDailyLogs(base, std::chrono::system_clock::now(), kLogKeptDays);
  auto sink = std::make_shared<DailyLogSink>(base);
  auto logger = std::make_shared<spdlog::logger>("daily_logger", std::move(sink));
  logger->set_pattern("[%H:%M:%S.%e][%l][%! Line %#] %v");
  spdlog::set_default_logger(std::move(logger));
  spdlog::flush_every(std::chrono::seconds(3));
  if (removed > 0)
    SPDLOG_INFO("removed {0} log files older than {1} days", removed, kLogKeptDays);
}

// This drops the default logger too, so nothing may be logged through it afterwards.
void endLog() { spdlog::shutdown(); }
