/*
 * Sends log lines through log4cpp's root category into a daily rolled file, masking secrets as
 * each line is formatted. The first Instance() call builds the logger, whose constructor attaches
 * the appender, and hands it to g_pAppLogger. Log() and Root() then work on the library's root
 * category, as the object holds no state of its own.
 */
#include "applogger.h"

#include "filehelpers.h"
#include "globals.h"
#include "secretmask.h"

#include <log4cpp/DailyRollingFileAppender.hh>
#include <log4cpp/HierarchyMaintainer.hh>
#include <log4cpp/PatternLayout.hh>

#include <cstdarg>
#include <mutex>

namespace {

constexpr mode_t kLogFileMode = 0644;

// The client's pattern, with secrets masked in every line whatever form wrote it.
class SecretMaskingLayout final : public log4cpp::PatternLayout {
public:
  // Masks the finished line, so the pattern's other fields pass through MaskSecrets as well as the
  // message.
  std::string format(const log4cpp::LoggingEvent &event) override {
    return MaskSecrets(PatternLayout::format(event));
  }
};

} // namespace

AppLogger *AppLogger::Instance() {
  static std::once_flag created;
  // If the constructor throws, the flag stays unset and the next call tries again.
  std::call_once(created,
                 [] { g_pAppLogger.reset(std::make_unique<AppLogger>(AppLogFilePath())); });
  return g_pAppLogger.get();
}

AppLogger::AppLogger(const std::filesystem::path &logFile) {
  auto appender = std::make_unique<log4cpp::DailyRollingFileAppender>(
      kAppLogAppenderName, logFile.string(), kAppLogDaysKept, true, kLogFileMode);
  auto layout = std::make_unique<SecretMaskingLayout>();
  layout->setConversionPattern(kAppLogPattern);
  // The appender takes ownership of the layout, and the root category that of the appender.
  appender->setLayout(layout.release());
  log4cpp::Category::getRoot().addAppender(appender.release());
}

AppLogger::~AppLogger() { log4cpp::Category::shutdown(); }

void AppLogger::Log(int priority, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Root().logva(priority, format, arguments);
  va_end(arguments);
}

log4cpp::Category &AppLogger::Root() { return log4cpp::Category::getRoot(); }

std::filesystem::path AppLogFilePath() {
  return std::filesystem::path(MakeLogsDir()) / "logs" / "varnel.log";
}

AppLoggerOwner::AppLoggerOwner() noexcept {
  try {
    log4cpp::HierarchyMaintainer::getDefaultMaintainer();
  } catch (...) {
    // Only memory can run out here; the logger then readies the registry on first use.
  }
}

AppLoggerOwner::~AppLoggerOwner() = default;
