#include "tempcachefiles.h"

#include "pagefiles.h"

#include <win/file_ops.h>
#include <win/last_error.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Beside a cached batch's sheets when it goes into the local store.
constexpr char kKeepLocalMark[] = "keeplocal";

bool IsRegular(const fs::path &path) {
  std::error_code ignored;
  return fs::is_regular_file(fs::symlink_status(path, ignored));
}

} // namespace

int WriteCacheMode(const std::string &cacheDir, bool keepLocal) {
  const fs::path mark = fs::path(cacheDir) / kKeepLocalMark;
  std::error_code error;
  if (!keepLocal) {
    fs::remove(mark, error);
    return error ? -static_cast<int>(ERROR_ACCESS_DENIED) : 0;
  }
  static constexpr char kMark[] = "1";
  return std::min(WritePageFile(mark.string(), kMark, 1), 0);
}

bool ReadCacheKeepLocal(const std::string &cacheDir) {
  return IsRegular(fs::path(cacheDir) / kKeepLocalMark);
}
