// The scanning client's one log: "logs/varnel.log" where the program writes beside itself,
// rolled daily by the logging library into "varnel.log.YYYY-MM-DD" and kept for 30 days.
// Every thread writes to it; tokens and passwords in a line are replaced by "***".
#pragma once

#include <filesystem>
#include <memory>

#include <log4cpp/Category.hh>

inline constexpr char kAppLogAppenderName[] = "DailyFileAppender";
inline constexpr char kAppLogPattern[] = "%d [%t][%p] %c %x: %m%n";
inline constexpr unsigned kAppLogDaysKept = 30;

// Priorities the client writes (log4cpp's values).
inline constexpr int kLogInfo = 600;
inline constexpr int kLogWarn = 400;
inline constexpr int kLogError = 300;

class AppLogger {
public:
  // The process's logger, created by the first call from any thread; never null.
  static AppLogger *Instance();

  // Adds a daily rolling appender on the file to the root category. Instance() gives it
  // the client's own file; tests give their own.
  explicit AppLogger(const std::filesystem::path &logFile);
  // Shuts the logging library down, which closes the file.
  ~AppLogger();
  AppLogger(const AppLogger &) = delete;
  AppLogger &operator=(const AppLogger &) = delete;

  // One line of the priority, printf style.
  void Log(int priority, const char *format, ...) __attribute__((format(printf, 3, 4)));
  // The root category, for lines in stream form: Root().getStream(priority) << ...
  log4cpp::Category &Root();
};

// "logs/varnel.log" in the folder the program writes beside itself; creates "logs/".
std::filesystem::path AppLogFilePath();

// The owner of the one AppLogger (g_pAppLogger). Building it readies the logging library's
// registry first, so that the registry is still there when the logger shuts it down at exit.
class AppLoggerOwner {
public:
  AppLoggerOwner() noexcept;
  ~AppLoggerOwner();
  AppLoggerOwner(const AppLoggerOwner &) = delete;
  AppLoggerOwner &operator=(const AppLoggerOwner &) = delete;

  AppLogger *get() const { return m_logger.get(); }
  explicit operator bool() const { return m_logger != nullptr; }
  void reset(std::unique_ptr<AppLogger> logger) { m_logger = std::move(logger); }

private:
  std::unique_ptr<AppLogger> m_logger;
};
