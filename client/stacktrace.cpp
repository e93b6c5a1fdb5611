#include "stacktrace.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <elfutils/libdwfl.h>

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kUnknown[] = "unknown";

struct RawFrame {
  std::uintptr_t address;
  bool exact; // the faulting instruction itself rather than a return address
};

static_assert(sizeof(unw_context_t) == sizeof(ucontext_t),
              "libunwind's context is the signal's ucontext on this platform");

// Called by CaptureStack only: without a signal context it leaves out its own frame and its
// caller's.
[[gnu::noinline]] std::vector<RawFrame> WalkStack(const ucontext_t *context,
                                                  std::size_t maxFrames) {
  std::vector<RawFrame> frames;
  unw_context_t local;
  unw_cursor_t cursor;
  bool fromSignal = context != nullptr;
  if (fromSignal) {
    std::memcpy(&local, context, sizeof(local));
    if (unw_init_local2(&cursor, &local, UNW_INIT_SIGNAL_FRAME) != 0)
      return frames;
  } else {
    if (unw_getcontext(&local) != 0 || unw_init_local(&cursor, &local) != 0)
      return frames;
    for (int own = 0; own < 2; ++own)
      if (unw_step(&cursor) <= 0)
        return frames;
  }
  do {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
      break;
    frames.push_back({static_cast<std::uintptr_t>(ip), fromSignal && frames.empty()});
  } while (frames.size() < maxFrames && unw_step(&cursor) > 0);
  return frames;
}

struct DwflDeleter {
  void operator()(Dwfl *dwfl) const { dwfl_end(dwfl); }
};

std::unique_ptr<Dwfl, DwflDeleter> OpenProcessSymbols() {
  static char *debuginfoPath = nullptr;
  static const Dwfl_Callbacks callbacks = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = &debuginfoPath,
  };
  std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&callbacks));
  if (!dwfl)
    return nullptr;
  dwfl_report_begin(dwfl.get());
  if (dwfl_linux_proc_report(dwfl.get(), getpid()) != 0 ||
      dwfl_report_end(dwfl.get(), nullptr, nullptr) != 0)
    return nullptr;
  return dwfl;
}

std::string Demangled(const char *symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(symbol);
}

std::string BaseName(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? std::string(slash + 1) : std::string(path);
}

StackFrame Symbolize(Dwfl *dwfl, const RawFrame &raw) {
  StackFrame frame{raw.address, kUnknown, kUnknown, -1};
  if (dwfl == nullptr)
    return frame;
  // A return address points after the call; the call itself is one byte earlier.
  const Dwarf_Addr pc = raw.exact ? raw.address : raw.address - 1;
  Dwfl_Module *module = dwfl_addrmodule(dwfl, pc);
  if (module == nullptr)
    return frame;
  const char *moduleName =
      dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (moduleName != nullptr && moduleName[0] != '\0')
    frame.module = BaseName(moduleName);
  if (const char *symbol = dwfl_module_addrname(module, pc); symbol != nullptr)
    frame.symbol = Demangled(symbol);
  if (Dwfl_Line *line = dwfl_module_getsrc(module, pc); line != nullptr) {
    int number = 0;
    if (dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr) != nullptr && number > 0)
      frame.line = number;
  }
  return frame;
}

} // namespace

[[gnu::noinline]] std::vector<StackFrame> CaptureStack(const ucontext_t *context,
                                                       std::size_t maxFrames) {
  const std::vector<RawFrame> raw = WalkStack(context, maxFrames);
  const auto dwfl = OpenProcessSymbols();
  std::vector<StackFrame> frames;
  frames.reserve(raw.size());
  for (const RawFrame &frame : raw)
    frames.push_back(Symbolize(dwfl.get(), frame));
  return frames;
}

std::string FormatStackReport(const std::vector<StackFrame> &frames, std::size_t maxChars) {
  std::string report;
  char line[kStackReportLineChars];
  for (const StackFrame &frame : frames) {
    const std::string module = frame.module.substr(0, kStackReportModuleChars);
    const std::string symbol = frame.symbol.substr(0, kStackReportSymbolChars);
    const int length =
        std::snprintf(line, sizeof line, "[%s][%p]    %s:%d\r\n", module.c_str(),
                      reinterpret_cast<void *>(frame.address), symbol.c_str(), frame.line);
    if (length < 0)
      continue;
    const std::size_t written = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    if (report.size() + written > maxChars)
      break;
    report.append(line, written);
  }
  return report;
}
