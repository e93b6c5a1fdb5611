#include <quillon/library_log.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>

#include "Quillon.h"
#include <quillon/one_line.h>

namespace fs = std::filesystem;

namespace quillon {

namespace {

fs::path ExecutablePath() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

fs::path StateFolder(const std::string &program) {
  if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state)
    return fs::path(state) / program;
  const char *home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "state" / program;
}

// The log is best effort: when its file cannot be opened, lines go nowhere and every call
// still works.
std::shared_ptr<spdlog::logger> MakeLogger() {
  const fs::path logs = fs::path(HostWritableFolder()) / "logs";
  std::error_code error;
  fs::create_directories(logs, error);
  try {
    return spdlog::daily_logger_mt("Quillon", (logs / "Quillon").string(), 0, 30);
  } catch (const std::exception &failure) {
    std::cerr << "Quillon: no library log (" << failure.what() << ")" << std::endl;
    spdlog::drop("Quillon");
    return std::make_shared<spdlog::logger>("Quillon");
  }
}

std::shared_ptr<spdlog::logger> InitLogger() {
  auto logger = MakeLogger();
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "[%Y-%m-%d %H:%M:%S][%n][%t] %v", spdlog::pattern_time_type::local, "\r\n"));
  return logger;
}

void DefaultNotifier(const std::string &caption, const std::string &text) {
  std::cerr << caption << ": " << text << std::endl;
  try {
    GetLogger()->warn("{}: {}", caption, text);
    GetLogger()->flush();
  } catch (const std::exception &) {
    // The log is best effort; standard error already has the text.
  }
}

std::atomic<QuillonNotifier> g_notifier{DefaultNotifier};

// A recognizer serves one thread at a time, so the reason of a refused call belongs to the
// thread that made it.
thread_local std::string t_strRefusal;

} // namespace

std::string HostWritableFolder() {
  const fs::path exe = ExecutablePath();
  const fs::path folder = exe.parent_path();
  if (!folder.empty() && access(folder.c_str(), W_OK) == 0)
    return folder.string() + "/";
  const std::string program = exe.empty() ? std::string("Quillon") : exe.filename().string();
  return StateFolder(program).string() + "/";
}

std::shared_ptr<spdlog::logger> GetLogger() {
  static const std::shared_ptr<spdlog::logger> logger = InitLogger();
  return logger;
}

void NotifyMessage(const std::string &caption, const std::string &text) {
  g_notifier.load()(caption, text);
}

void Refuse(const std::string &reason) {
  t_strRefusal = OneLine(reason);
  try {
    GetLogger()->warn("refused: {}", reason);
  } catch (const std::exception &) {
    // The log is best effort; the caller still gets the reason.
  }
}

void ClearRefusal() { t_strRefusal.clear(); }

std::string Refusal() { return t_strRefusal; }

} // namespace quillon

std::string QuillonLastError() { return quillon::t_strRefusal; }

QuillonNotifier SetQuillonNotifier(QuillonNotifier notifier) {
  return quillon::g_notifier.exchange(notifier ? notifier : quillon::DefaultNotifier);
}
