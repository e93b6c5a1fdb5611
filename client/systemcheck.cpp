/*
 * Measures available memory and free disk space, reads the limits for them from an ini file and
 * opens the check dialog when it was asked for or a figure falls short. Figures and limits travel
 * as plain structs through the caller, and nothing is kept between calls. A failed measurement
 * leaves its figure at 0, which is below any positive limit and so opens the dialog.
 */
#include "systemcheck.h"

#include "dlgsetcheck.h"
#include "settings.h"

#include <charconv>
#include <string>

#include <win/system_info.h>

double DiskGigabytes(std::uint64_t freeBytes) {
  const auto high = static_cast<std::uint32_t>(freeBytes >> 32);
  const auto low = static_cast<std::uint32_t>(freeBytes & 0xFFFFFFFFu);
  // For 10 GiB the high part is 2 and the low part 2147483648, giving 8 + 2 = 10.
  return high * 4.0 + static_cast<float>(low) / (1024.0 * 1024.0 * 1024.0);
}

SystemFigures MeasureSystemFigures(const std::filesystem::path &dataFolder,
                                   const std::filesystem::path &memInfo) {
  SystemFigures figures;
  if (auto memory = win::ReadMemoryStatus(memInfo))
    figures.memoryMb = static_cast<int>(memory->availablePhysical / 1024 / 1024);
  if (auto free = win::FreeDiskBytes(dataFolder))
    figures.diskGb = DiskGigabytes(*free);
  return figures;
}

namespace {

// The whole text as a number not below zero, else the fallback.
template <class Number> Number ThresholdFromText(const std::string &text, Number fallback) {
  Number value{};
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Parsing "512MB" stops before the end and so yields the fallback. A NaN fails the comparison
  // with 0 and does too.
  return error == std::errc() && stop == end && !text.empty() && value >= 0 ? value : fallback;
}

} // namespace

SystemCheckThresholds ReadSystemCheckThresholds(const std::filesystem::path &iniFile) {
  SystemCheckThresholds thresholds;
  thresholds.memoryMb = ThresholdFromText(ReadIniSetting("SystemCheck", "MemoryMb", iniFile),
                                          thresholds.memoryMb);
  thresholds.diskGb =
      ThresholdFromText(ReadIniSetting("SystemCheck", "DiskGb", iniFile), thresholds.diskGb);
  return thresholds;
}

SystemCheckThresholds ReadSystemCheckThresholds() {
  return ReadSystemCheckThresholds(IniFilePath());
}

bool SystemCheckNeedsDialog(int bSilent, const SystemFigures &figures,
                            const SystemCheckThresholds &thresholds) {
  // A figure equal to its threshold passes.
  return !bSilent || figures.memoryMb < thresholds.memoryMb || figures.diskGb < thresholds.diskGb;
}

bool ShowSystemCheck(HWND hWndParent, int bSilent, const SystemFigures &figures,
                     const SystemCheckThresholds &thresholds) {
  if (!SystemCheckNeedsDialog(bSilent, figures, thresholds))
    return false;
  DlgSetCheck::Run(hWndParent, 5006, figures.memoryMb, figures.diskGb, bSilent);
  return true;
}
