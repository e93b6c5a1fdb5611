// Crash reports. Once the crash filter is installed, a fatal signal or a C++ exception that
// nobody catches writes a text report with the stack into "logs/dump/" beside the program,
// and the process then ends as it would have without the filter. Worker threads report an
// exception they caught with the stack trace in a message box.
#pragma once

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include <ucontext.h>

// What the filters return: let the process end as it would have; run the guarded section's
// handler.
inline constexpr long EXCEPTION_CONTINUE_SEARCH = 0;
inline constexpr long EXCEPTION_EXECUTE_HANDLER = 1;

// What a filter is given: a fatal signal with the registers of the thread it interrupted, or
// a C++ exception (signal 0) described by its type and text.
struct ExceptionPointers {
  int signal = 0;
  const siginfo_t *info = nullptr;
  const ucontext_t *context = nullptr; // null: the stack of the calling thread
  std::string exception;
};

// Makes WriteCrashDump the handler of fatal signals and of std::terminate. Call once, early,
// on the main thread (its alternate signal stack lets a stack overflow still be reported).
void InstallCrashFilter();

// The folder crash reports go to: "logs/dump/" where the program writes beside itself.
std::filesystem::path CrashDumpFolder();

// "<program>-YYYYMMDDhhmmss.dmp": the program's file name without its extension (a name
// without one is kept whole), "Crash" when it has no file name.
std::string CrashDumpFileName(const std::filesystem::path &program, const std::tm &localTime);

// Writes the report of the crash into the dump folder, replacing a report of the same
// second; EXCEPTION_CONTINUE_SEARCH.
long WriteCrashDump(const ExceptionPointers *exception);

// Writes the report into the open file: what happened, when, where, and the stack of the
// crashing thread (of the calling thread when given no exception).
void WriteMiniDump(int file, const ExceptionPointers *exception);

// Shows the stack report in a message box titled "error" (the exception's text first);
// "stackwalk error" when the report cannot be made. EXCEPTION_EXECUTE_HANDLER.
long WriteStackTrace(const ExceptionPointers *exception);

// The type and text of the exception being handled, secrets masked.
std::string DescribeCurrentException();

// Runs a worker's guarded body. An exception that leaves it is reported by WriteStackTrace
// with the stack where it was caught; the result then is false and the caller handles it.
bool RunGuardedSection(const std::function<void()> &body);
