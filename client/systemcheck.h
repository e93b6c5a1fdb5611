// The figures of the system check: available memory and the free disk space of the data
// folder, and when they are worth the check dialog.
#pragma once

#include <cstdint>
#include <filesystem>

#include <win/types.h>

inline constexpr int kSystemCheckMemoryMb = 1024;
inline constexpr double kSystemCheckDiskGb = 10.0;

// The figures below which a silent check still opens; the ini file's "SystemCheck" section
// may lower them (a machine that runs the program unattended, such as a test run).
struct SystemCheckThresholds {
  int memoryMb = kSystemCheckMemoryMb;
  double diskGb = kSystemCheckDiskGb;
};

struct SystemFigures {
  int memoryMb = 0;  // available (not total) physical memory
  double diskGb = 0; // free for the current user on the data folder's file system
};

// Bytes as the check counts them: the high 32 bits times 4, plus the low 32 bits (taken to
// single precision) over 1024^3.
double DiskGigabytes(std::uint64_t freeBytes);
// A figure that cannot be measured counts as 0.
SystemFigures MeasureSystemFigures(const std::filesystem::path &dataFolder,
                                   const std::filesystem::path &memInfo = "/proc/meminfo");
// "MemoryMb" and "DiskGb" of the ini file's "SystemCheck" section; a missing or unreadable
// value keeps the default.
SystemCheckThresholds ReadSystemCheckThresholds(const std::filesystem::path &iniFile);
SystemCheckThresholds ReadSystemCheckThresholds(); // the program's ini file
// Asked for (not silent), or a figure below its threshold.
bool SystemCheckNeedsDialog(int bSilent, const SystemFigures &figures,
                            const SystemCheckThresholds &thresholds = {});
// Runs the check dialog (skin 5006) over the parent when the figures call for it; whether it
// was shown.
bool ShowSystemCheck(HWND hWndParent, int bSilent, const SystemFigures &figures,
                     const SystemCheckThresholds &thresholds = {});
