// Figures of the machine: physical memory and the free space of the disk that holds a
// folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace win {

struct MemoryStatus {
  std::uint64_t totalPhysical = 0;     // bytes
  std::uint64_t availablePhysical = 0; // bytes a new program can have without swapping
};

// From /proc/meminfo ("MemTotal", "MemAvailable"); nothing when they are not there.
std::optional<MemoryStatus> ParseMemInfo(std::string_view text);
std::optional<MemoryStatus>
ReadMemoryStatus(const std::filesystem::path &memInfo = "/proc/meminfo");

// Bytes the current user may still write on the file system of the folder (its nearest
// existing ancestor when it does not exist yet); nothing when it cannot be measured.
std::optional<std::uint64_t> FreeDiskBytes(const std::filesystem::path &folder);

} // namespace win
