#include "crashreport.h"

#include "secretmask.h"
#include "stacktrace.h"

#include <win/desktop.h>
#include <win/folders.h>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// A report that hangs (a crash inside the allocator, say) must not keep the process alive.
constexpr unsigned kReportSeconds = 20;
constexpr std::size_t kAlternateStackBytes = 256 * 1024;
// The file has room for deeper stacks than the message box.
constexpr std::size_t kDumpStackChars = 32 * 1024;
constexpr char kLineEnd[] = "\r\n";

struct CrashFilter {
  std::filesystem::path program;
  std::filesystem::path dumpFolder;
  std::atomic<bool> claimed{false};  // a crash is being reported
  std::atomic<pid_t> reporter{0};    // by this thread
  std::atomic<bool> reported{false}; // and its report is written
};

// Never destroyed, so that a crash during the process's exit still finds it.
CrashFilter &Filter() {
  static CrashFilter *const filter = new CrashFilter;
  return *filter;
}

std::filesystem::path ProgramInUse() {
  const CrashFilter &filter = Filter();
  return filter.program.empty() ? win::ModuleFileName() : filter.program;
}

std::filesystem::path DumpFolderInUse() {
  const CrashFilter &filter = Filter();
  return filter.dumpFolder.empty() ? CrashDumpFolder() : filter.dumpFolder;
}

class FileDescriptor {
public:
  explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
  ~FileDescriptor() {
    if (m_descriptor >= 0)
      close(m_descriptor);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return m_descriptor; }

private:
  int m_descriptor;
};

void WriteAll(int file, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(file, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    done += static_cast<std::size_t>(written);
  }
}

std::string Demangled(const char *name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

std::string LocalTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string WhatHappened(const ExceptionPointers *exception) {
  if (exception == nullptr)
    return "Stack of the calling thread";
  if (exception->signal == 0)
    return "Uncaught exception: " + exception->exception;
  std::string text = "Signal " + std::to_string(exception->signal);
  const char *name = sigabbrev_np(exception->signal);
  const char *description = sigdescr_np(exception->signal);
  text += " (SIG" + std::string(name != nullptr ? name : "?") + ": " +
          (description != nullptr ? description : "unknown") + ")";
  if (exception->info != nullptr) {
    char detail[64];
    std::snprintf(detail, sizeof detail, ", code %d, address %p", exception->info->si_code,
                  exception->info->si_addr);
    text += detail;
  }
  return text;
}

void InstallAlternateStack() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true))
    return;
  void *memory = mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED)
    return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackBytes;
  sigaltstack(&stack, nullptr);
}

void OnFatalSignal(int signal, siginfo_t *info, void *context) {
  CrashFilter &filter = Filter();
  if (!filter.claimed.exchange(true)) {
    filter.reporter = gettid();
    alarm(kReportSeconds);
    ExceptionPointers pointers;
    pointers.signal = signal;
    pointers.info = info;
    pointers.context = static_cast<const ucontext_t *>(context);
    WriteCrashDump(&pointers);
    filter.reported = true;
  } else if (filter.reporter != gettid()) {
    // Another thread's crash is being reported: let it finish before the process ends.
    while (!filter.reported) {
      timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  // The signal stays blocked until the handler returns; then it ends the process as it
  // would have without the filter.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

[[noreturn]] void OnTerminate() {
  CrashFilter &filter = Filter();
  if (!filter.claimed.exchange(true)) {
    filter.reporter = gettid();
    alarm(kReportSeconds);
    ExceptionPointers pointers;
    pointers.exception = std::current_exception()
                             ? DescribeCurrentException()
                             : std::string("std::terminate called without an active exception");
    WriteCrashDump(&pointers);
    filter.reported = true;
  }
  std::abort();
}

} // namespace

void InstallCrashFilter() {
  CrashFilter &filter = Filter();
  filter.program = win::ModuleFileName();
  filter.dumpFolder = CrashDumpFolder();
  InstallAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals)
    sigaddset(&action.sa_mask, signal);
  for (int signal : kFatalSignals)
    sigaction(signal, &action, nullptr);
  std::set_terminate(OnTerminate);
}

std::filesystem::path CrashDumpFolder() {
  const std::filesystem::path program = win::ModuleFileName();
  return win::WritableProgramFolder(program.stem().string()) / "logs" / "dump";
}

std::string CrashDumpFileName(const std::filesystem::path &program, const std::tm &localTime) {
  std::string name =
      program.has_extension() ? program.stem().string() : program.filename().string();
  if (name.empty() || !program.has_parent_path())
    name = "Crash";
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d%02d%02d%02d.dmp", localTime.tm_year + 1900,
                localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                localTime.tm_sec);
  return name + stamp;
}

long WriteCrashDump(const ExceptionPointers *exception) {
  const std::filesystem::path folder = DumpFolderInUse();
  mkdir(folder.parent_path().c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::filesystem::path path = folder / CrashDumpFileName(ProgramInUse(), local);
  const FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() >= 0)
    WriteMiniDump(file.get(), exception);
  return EXCEPTION_CONTINUE_SEARCH;
}

void WriteMiniDump(int file, const ExceptionPointers *exception) {
  std::string report;
  report += "Program: " + ProgramInUse().string() + kLineEnd;
  report += "Time: " + LocalTimeText(std::time(nullptr)) + kLineEnd;
  report +=
      "Process: " + std::to_string(getpid()) + ", thread: " + std::to_string(gettid()) + kLineEnd;
  report += WhatHappened(exception) + kLineEnd;
  report += std::string("Stack:") + kLineEnd;
  // Written before the stack is walked, so that a walk that fails still leaves the cause.
  WriteAll(file, report);
  const std::vector<StackFrame> frames =
      CaptureStack(exception != nullptr ? exception->context : nullptr);
  WriteAll(file, FormatStackReport(frames, kDumpStackChars));
}

long WriteStackTrace(const ExceptionPointers *exception) {
  try {
    const std::vector<StackFrame> frames =
        CaptureStack(exception != nullptr ? exception->context : nullptr);
    if (frames.empty())
      return EXCEPTION_EXECUTE_HANDLER;
    std::string report;
    if (exception != nullptr && !exception->exception.empty())
      report = exception->exception.substr(0, kStackReportLineChars) + kLineEnd;
    report += FormatStackReport(frames, kStackReportChars - report.size());
    MessageBox(nullptr, report.c_str(), "error", MB_OK | MB_ICONERROR);
  } catch (...) {
    MessageBox(nullptr, "stackwalk error", "error", MB_OK | MB_ICONERROR);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

std::string DescribeCurrentException() {
  const std::exception_ptr current = std::current_exception();
  if (!current)
    return "no active exception";
  const std::type_info *type = abi::__cxa_current_exception_type();
  const std::string typeName = type != nullptr ? Demangled(type->name()) : "unknown exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception &error) {
    return MaskSecrets(typeName + ": " + error.what());
  } catch (...) {
    return typeName;
  }
}

bool RunGuardedSection(const std::function<void()> &body) {
  try {
    body();
    return true;
  } catch (...) {
    ExceptionPointers pointers;
    pointers.exception = DescribeCurrentException();
    WriteStackTrace(&pointers);
    return false;
  }
}
