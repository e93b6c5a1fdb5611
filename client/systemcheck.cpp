#include "systemcheck.h"

#include "dlgsetcheck.h"

#include <win/system_info.h>

double DiskGigabytes(std::uint64_t freeBytes) {
  const auto high = static_cast<std::uint32_t>(freeBytes >> 32);
  const auto low = static_cast<std::uint32_t>(freeBytes & 0xFFFFFFFFu);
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

bool SystemCheckNeedsDialog(int bSilent, const SystemFigures &figures) {
  return !bSilent || figures.memoryMb < kSystemCheckMemoryMb || figures.diskGb < kSystemCheckDiskGb;
}

bool ShowSystemCheck(HWND hWndParent, int bSilent, const SystemFigures &figures) {
  if (!SystemCheckNeedsDialog(bSilent, figures))
    return false;
  DlgSetCheck::Run(hWndParent, 5006, figures.memoryMb, figures.diskGb, bSilent);
  return true;
}
