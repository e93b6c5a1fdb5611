/*
 * Writes a text report with the stack when the process dies, and shows one in a message box for
 * exceptions caught in guarded sections. InstallCrashFilter fills the shared CrashFilter while
 * allocating is still allowed, then hooks the fatal signals and std::terminate. A signal goes
 * through OnFatalSignal to WriteSignalReport, which works with fixed buffers and system calls and
 * leaves source lines to a child process. An uncaught exception goes through OnTerminate to
 * WriteCrashDump and WriteMiniDump, which use ordinary strings. The claimed flag lets one thread
 * report; other crashing threads wait until reported is set.
 */
#include "crashreport.h"

#include "secretmask.h"
#include "stacktrace.h"

#include <win/desktop.h>
#include <win/folders.h>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

// Frames a signal's report walks; a deeper stack is cut.
constexpr std::size_t kSignalFrames = 64;
// The symbolised report is made in a child process; a child that hangs (the allocator's lock
// was held by the crashed thread) is given up after this long.
constexpr unsigned kSymbolsSeconds = 10;

// Everything a fatal signal's report needs that would allocate to make, made when the filter
// is installed: the handler only formats numbers into fixed buffers and makes system calls
// that are safe inside a signal handler.
struct PreparedReport {
  char program[PATH_MAX] = {};
  // Kept apart because mkdir makes one level at a time and the handler cannot split a path with
  // std::filesystem, which allocates.
  char dumpParent[PATH_MAX] = {};
  char dumpFolder[PATH_MAX] = {};
  char fileStem[NAME_MAX] = {}; // the report's name before "-YYYYMMDDhhmmss.dmp"
  long utcOffset = 0;           // seconds east of UTC when the filter was installed
  char maps[1024 * 1024] = {};  // /proc/self/maps, read at the crash
  SignalStackFrame frames[kSignalFrames];
};

struct CrashFilter {
  std::filesystem::path program;
  std::filesystem::path dumpFolder;
  PreparedReport prepared;
  std::atomic<bool> claimed{false};  // a crash is being reported
  std::atomic<pid_t> reporter{0};    // by this thread
  std::atomic<bool> reported{false}; // and its report is written
};

// Never destroyed, so that a crash during the process's exit still finds it.
CrashFilter &Filter() {
  // First reached from InstallCrashFilter, before a handler is set, so a signal handler finds the
  // object built and does not allocate here.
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

// A call to write may take part of the text, so the loop goes on from done. An interrupted call is
// repeated; another error drops the rest and leaves the file cut.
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

// The order of the tests matters: null means no crash at all, signal 0 an exception, and what
// remains has signal details. A bad memory access reads like "Signal 11 (SIGSEGV: Segmentation
// fault), code 1, address 0x10".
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

// An alternate stack belongs to the thread that sets it, so only the thread making the first call
// gets one. If the mapping fails, the handler runs on the thread's normal stack. The memory is not
// unmapped, as the handler may need it until the process ends.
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

// Text in a fixed buffer: what the signal handler writes with.
class FixedText {
public:
  void Add(const char *text) {
    // One byte is kept for the terminator, so longer text is cut. A null pointer adds nothing.
    while (text != nullptr && *text != '\0' && m_size + 1 < sizeof m_text)
      m_text[m_size++] = *text++;
    m_text[m_size] = '\0';
  }
  // Builds the digits from last to first, then turns them round. The digits argument is the least
  // width, filled with zeros: 7 with 2 gives 07, and -5 with 3 gives -005, as the sign is added
  // after the zeros.
  void AddNumber(long long value, int digits = 0) {
    char reversed[24];
    int length = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit in the signed type.
    unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value)
                                       : static_cast<unsigned long long>(value);
    do {
      reversed[length++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0 && length < 20);
    while (length < digits && length < 20)
      reversed[length++] = '0';
    if (negative)
      reversed[length++] = '-';
    char text[24];
    for (int i = 0; i < length; ++i)
      text[i] = reversed[length - 1 - i];
    text[length] = '\0';
    Add(text);
  }
  void AddHex(std::uintptr_t value) {
    char text[2 + 2 * sizeof value + 1] = "0x";
    int length = 2;
    bool started = false;
    for (int shift = 8 * sizeof value - 4; shift >= 0; shift -= 4) {
      const unsigned digit = (value >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is written even so, which makes 0 come out
      // as 0x0.
      if (digit != 0 || started || shift == 0) {
        text[length++] = "0123456789abcdef"[digit];
        started = true;
      }
    }
    text[length] = '\0';
    Add(text);
  }
  const char *data() const { return m_text; }
  std::size_t size() const { return m_size; }
  void Clear() { m_size = 0; }

private:
  char m_text[16 * 1024] = {};
  std::size_t m_size = 0;
};

void WriteAllRaw(int file, const char *text, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = write(file, text + done, size - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    done += static_cast<std::size_t>(written);
  }
}

// Local calendar time of a moment, by the offset taken at install time (no time-zone lookup,
// which may allocate).
struct CalendarTime {
  long long year;
  int month, day, hour, minute, second;
};

// Turns seconds into a date with integer arithmetic alone. Years are counted from March, which
// puts the leap day at the end of the year, and grouped in eras of 400 years or 146097 days.
CalendarTime LocalCalendar(std::time_t when, long utcOffset) {
  const long long local = static_cast<long long>(when) + utcOffset;
  long long days = local / 86400;
  long long seconds = local % 86400;
  // Division rounds towards zero, so a moment before the epoch leaves a negative rest: -3600
  // becomes day -1 and 82800 seconds, which is 23:00.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  // For day 0, z is 719468, yearOfEra 369, dayOfYear 306 and monthIndex 10. That gives day 1,
  // month 1 and, since January and February belong to the next calendar year, year 369 + 1600 + 1
  // = 1970.
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0),
          month,
          day,
          static_cast<int>(seconds / 3600),
          static_cast<int>(seconds / 60 % 60),
          static_cast<int>(seconds % 60)};
}

void ReadMaps(PreparedReport &prepared) {
  prepared.maps[0] = '\0';
  const int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return;
  std::size_t size = 0;
  // One read may return part of the file, so reading goes on until the end or until the buffer is
  // full but for the terminator. If the file cannot be opened, the text stays empty and the report
  // goes on without it.
  while (size + 1 < sizeof prepared.maps) {
    const ssize_t got = read(file, prepared.maps + size, sizeof prepared.maps - 1 - size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    size += static_cast<std::size_t>(got);
  }
  prepared.maps[size] = '\0';
  close(file);
}

// The symbolised report, made in a child process where allocating is allowed; it replaces the
// first report only when it was written whole.
void WriteSymbolisedReport(const PreparedReport &prepared, std::size_t frames,
                           const FixedText &header, const char *path, const char *partPath) {
  const std::vector<StackFrame> named = SymbolizeSignalStack(prepared.frames, frames);
  const bool anyNamed = std::any_of(named.begin(), named.end(),
                                    [](const StackFrame &frame) { return frame.line > 0; });
  if (!anyNamed)
    return;
  const int file = open(partPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0)
    return;
  WriteAllRaw(file, header.data(), header.size());
  const std::string stack = FormatStackReport(named, kDumpStackChars);
  WriteAllRaw(file, stack.data(), stack.size());
  // Renaming swaps the file in one step, so path holds either the first report or this one, not a
  // part of each.
  if (close(file) == 0)
    rename(partPath, path);
}

// The report of a fatal signal. Only calls that are safe inside a signal handler run here, so
// a crash anywhere, the allocator included, leaves its report; names and source lines are
// added by a child process when it can make them.
void WriteSignalReport(int signal, const siginfo_t *info, const ucontext_t *context) {
  PreparedReport &prepared = Filter().prepared;
  // Static, as four buffers of 16 KB would take a quarter of the alternate stack. They can be
  // shared because claimed lets one thread get here.
  static FixedText header;
  static FixedText text;
  static FixedText path;
  static FixedText partPath;
  header.Clear();
  text.Clear();
  path.Clear();
  partPath.Clear();
  const CalendarTime now = LocalCalendar(std::time(nullptr), prepared.utcOffset);

  header.Add("Program: ");
  header.Add(prepared.program);
  header.Add(kLineEnd);
  header.Add("Time: ");
  header.AddNumber(now.year, 4);
  header.Add("-");
  header.AddNumber(now.month, 2);
  header.Add("-");
  header.AddNumber(now.day, 2);
  header.Add(" ");
  header.AddNumber(now.hour, 2);
  header.Add(":");
  header.AddNumber(now.minute, 2);
  header.Add(":");
  header.AddNumber(now.second, 2);
  header.Add(kLineEnd);
  header.Add("Process: ");
  header.AddNumber(getpid());
  header.Add(", thread: ");
  header.AddNumber(gettid());
  header.Add(kLineEnd);
  header.Add("Signal ");
  header.AddNumber(signal);
  header.Add(" (SIG");
  const char *name = sigabbrev_np(signal);
  const char *description = sigdescr_np(signal);
  header.Add(name != nullptr ? name : "?");
  header.Add(": ");
  header.Add(description != nullptr ? description : "unknown");
  header.Add(")");
  if (info != nullptr) {
    header.Add(", code ");
    header.AddNumber(info->si_code);
    header.Add(", address ");
    header.AddHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  header.Add(kLineEnd);
  header.Add("Stack:");
  header.Add(kLineEnd);

  path.Add(prepared.dumpFolder);
  path.Add("/");
  path.Add(prepared.fileStem);
  path.Add("-");
  path.AddNumber(now.year, 4);
  path.AddNumber(now.month, 2);
  path.AddNumber(now.day, 2);
  path.AddNumber(now.hour, 2);
  path.AddNumber(now.minute, 2);
  path.AddNumber(now.second, 2);
  path.Add(".dmp");
  partPath.Add(path.data());
  partPath.Add(".part");

  mkdir(prepared.dumpParent, 0755);
  mkdir(prepared.dumpFolder, 0755);
  const int file = open(path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0)
    return;
  // The cause first, so that a walk that fails still leaves it.
  WriteAllRaw(file, header.data(), header.size());
  const std::size_t frames = WalkSignalStack(context, prepared.frames, kSignalFrames);
  // Read now and not at install time, so that libraries loaded since then are found too.
  ReadMaps(prepared);
  for (std::size_t i = 0; i < frames; ++i) {
    SignalStackFrame &frame = prepared.frames[i];
    NameSignalFrame(prepared.maps, frame);
    // Each frame is written as soon as it is named, so a fault on a later one leaves those before
    // it in the file.
    text.Clear();
    text.Add("[");
    text.Add(frame.module[0] != '\0' ? frame.module : "unknown");
    text.Add("][");
    text.AddHex(frame.address);
    text.Add("]    ");
    if (frame.symbol[0] != '\0') {
      text.Add(frame.symbol);
      text.Add("+");
      text.AddHex(frame.offset);
    } else {
      text.Add("unknown");
    }
    text.Add(":-1");
    text.Add(kLineEnd);
    WriteAllRaw(file, text.data(), text.size());
  }
  close(file);

  // A raw fork: the library's fork would run handlers and take the allocator's locks.
  const pid_t child = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (child == 0) {
    // A child does not inherit its parent's alarm, so it sets its own. It is shorter than the
    // parent's 20 seconds, so that a stuck child ends before the parent is cut off.
    alarm(kSymbolsSeconds);
    WriteSymbolisedReport(prepared, frames, header, path.data(), partPath.data());
    _exit(0);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // After a successful rename there is nothing to remove; a child that was stopped halfway leaves
  // its part file, and this clears it away.
  unlink(partPath.data());
}

// The first thread to set claimed writes the report, and other threads wait for it. The reporting
// thread itself can come back here, since OnTerminate ends in abort; it matches neither branch and
// goes straight to the default action.
void OnFatalSignal(int signal, siginfo_t *info, void *context) {
  CrashFilter &filter = Filter();
  if (!filter.claimed.exchange(true)) {
    filter.reporter = gettid();
    // SIGALRM ends the process by default and is not in the handler's mask, so a stuck report, and
    // the threads waiting for it, are cut off after 20 seconds.
    alarm(kReportSeconds);
    WriteSignalReport(signal, info, static_cast<const ucontext_t *>(context));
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

// Runs as ordinary code and not in a signal handler, so it may allocate. A thread that finds the
// report claimed aborts at once, and its SIGABRT then waits in OnFatalSignal for the report to be
// finished.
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

// Copies text into a fixed field, cut to its size.
template <std::size_t N> void CopyField(char (&field)[N], const std::string &text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

void PrepareSignalReport(CrashFilter &filter) {
  PreparedReport &prepared = filter.prepared;
  CopyField(prepared.program, filter.program.string());
  CopyField(prepared.dumpParent, filter.dumpFolder.parent_path().string());
  CopyField(prepared.dumpFolder, filter.dumpFolder.string());
  // The stem is what CrashDumpFileName puts before the time.
  const std::tm any{};
  const std::string name = CrashDumpFileName(filter.program, any);
  // The last hyphen is the one before the time stamp, so hyphens in the program's name survive:
  // my-app-19000100000000.dmp gives my-app.
  CopyField(prepared.fileStem, name.substr(0, name.rfind('-')));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  prepared.utcOffset = local.tm_gmtoff;
  PrepareSignalStackWalk();
}

} // namespace

// The order matters: paths and buffers first, handlers last, since a signal may arrive right after
// sigaction and must find them filled.
void InstallCrashFilter() {
  CrashFilter &filter = Filter();
  filter.program = win::ModuleFileName();
  filter.dumpFolder = CrashDumpFolder();
  PrepareSignalReport(filter);
  InstallAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  // SA_ONSTACK moves the handler to the alternate stack, without which a stack overflow would
  // leave it no room to run.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Blocking them all keeps a second fatal signal from starting a nested handler; a real fault
  // while its signal is blocked ends the process.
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
  // A bare name with no folder also counts as unknown: /opt/tool.bin gives tool, but tool alone
  // gives Crash.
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
    // The exception's line is cut to kStackReportLineChars and its length is taken off the limit
    // given to the stack, so the two share kStackReportChars.
    report += FormatStackReport(frames, kStackReportChars - report.size());
    MessageBox(nullptr, report.c_str(), "error", MB_OK | MB_ICONERROR);
  } catch (...) {
    // Making the report may itself throw, for instance when memory runs out, and that must not
    // escape from the caller's catch block.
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
    // An exception_ptr gives no direct access to the object, so it is thrown again here and caught
    // by type. A std::exception adds its text; others are named by their type alone.
    std::rethrow_exception(current);
  } catch (const std::exception &error) {
    return MaskSecrets(typeName + ": " + error.what());
  } catch (...) {
    return typeName;
  }
}

// The description is taken inside the catch block, where the exception is still current. An empty
// body throws std::bad_function_call and is reported like other failures.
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
