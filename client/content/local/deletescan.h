// Removes one scan kept in the local store: its papers' rows, its own row and its image
// folder.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kNoImagePathText[] = "该扫描未找到图片地址";

struct DeletedScan {
  int result = 0;    // 0, or negative with the error
  std::string error; // shown to the user
  bool folderKept = false;
};

// The rows go in one transaction. The folder three levels above the scan's first stored
// image (the scan's course folder) goes only when it lies at least three levels inside
// <data root>/qpln/; otherwise, or when removing it fails, it stays and that is logged.
// A scan without any stored image path is left whole.
DeletedScan DeleteScan(const std::string &storePath, std::int64_t scanId,
                       const std::string &dataRoot);
