// Stack reports: the frames of a thread, from its own call or from the registers a fatal
// signal saw, named by module, symbol and source line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ucontext.h>

struct StackFrame {
  std::uintptr_t address = 0; // the instruction of the frame
  std::string module;         // "unknown" when no module holds the address
  std::string symbol;         // demangled; "unknown" when none is found
  int line = -1;              // source line, -1 when none is known
};

inline constexpr std::size_t kStackReportChars = 4096;
inline constexpr std::size_t kStackReportModuleChars = 32;
inline constexpr std::size_t kStackReportSymbolChars = 168;
inline constexpr std::size_t kStackReportLineChars = 512;

// The frames of the calling thread, innermost first, without this function's own frame;
// with a signal's context, the frames of the thread it interrupted, from the faulting
// instruction on. Nothing when the stack cannot be walked.
std::vector<StackFrame> CaptureStack(const ucontext_t *context = nullptr,
                                     std::size_t maxFrames = 64);

// A frame as a fatal signal's handler can learn it without allocating: the address, whether it
// is the faulting instruction itself, the module's file name, and the symbol's raw (mangled)
// name with the offset into it.
struct SignalStackFrame {
  std::uintptr_t address = 0;
  bool exact = false;
  char module[64] = {};
  char symbol[160] = {};
  std::uintptr_t offset = 0;
};

// Prepares the walker for use inside a signal handler (no shared cache). Call once before a
// signal can arrive.
void PrepareSignalStackWalk();

// The frames of the thread a signal interrupted, from its context, without allocating and
// without taking a lock that the interrupted code may hold: a handler can call it even when
// the crash happened inside the allocator. Returns the number of frames written.
std::size_t WalkSignalStack(const ucontext_t *context, SignalStackFrame *frames,
                            std::size_t maxFrames);

// Fills in module and symbol from the process's maps text (as read from /proc/self/maps) and
// the modules' ELF symbol tables, mapped and read without allocating. Missing parts stay empty.
void NameSignalFrame(const char *maps, SignalStackFrame &frame);

// Names frames walked by WalkSignalStack by module, symbol and source line (allocates).
std::vector<StackFrame> SymbolizeSignalStack(const SignalStackFrame *frames, std::size_t count);

// One line per frame, "[module][address]    symbol:line" and CR LF, with module and symbol
// cut to their limits; frames that no longer fit into maxChars are left out.
std::string FormatStackReport(const std::vector<StackFrame> &frames,
                              std::size_t maxChars = kStackReportChars);
