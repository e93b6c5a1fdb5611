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

// One line per frame, "[module][address]    symbol:line" and CR LF, with module and symbol
// cut to their limits; frames that no longer fit into maxChars are left out.
std::string FormatStackReport(const std::vector<StackFrame> &frames,
                              std::size_t maxChars = kStackReportChars);
