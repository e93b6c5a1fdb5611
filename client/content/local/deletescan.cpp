/*
 * Deletes one scan's rows from the store, then its image folder from disk. The folder is worked
 * out from a stored image path before the rows go, since that path is lost with them. A store
 * error returns before the disk is touched, while a folder that stays behind only sets folderKept
 * and leaves the result at 0.
 */
#include "deletescan.h"

#include <applogger.h>
#include <store/localdatabase.h>

#include <win/file_ops.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr int kLevelsAboveImage = 3;
constexpr int kMinimumDepthInStore = 3;

// The folder three levels above the image, when the path has one.
std::optional<fs::path> ImageFolder(const std::string &image) {
  std::string text = image;
  // Stored paths may use either separator; with one kind, parent_path climbs the same levels for
  // both.
  std::replace(text.begin(), text.end(), '\\', '/');
  fs::path folder = fs::path(text).lexically_normal();
  for (int level = 0; level < kLevelsAboveImage; ++level) {
    if (!folder.has_relative_path())
      return std::nullopt;
    folder = folder.parent_path();
  }
  // The climb may end at the root itself: "/a/b/1.jpg" gives "/", which names no folder to remove.
  if (!folder.has_relative_path())
    return std::nullopt;
  return folder;
}

// At least three levels strictly inside the store's image root, after links are resolved.
bool DeepInside(const fs::path &folder, const fs::path &root) {
  std::error_code error;
  const fs::path full = fs::weakly_canonical(folder, error);
  if (error)
    return false;
  const fs::path base = fs::weakly_canonical(root, error);
  if (error)
    return false;
  const fs::path relative = full.lexically_relative(base);
  // An empty relative path means the two share no common base, and a leading ".." means the folder
  // lies outside. The root itself gives ".", one part, so the depth test below rejects it. For
  // "/d/qpln/x/y/c/a/b/1.jpg" the folder is "/d/qpln/x/y/c"; relative to "/d/qpln" that is three
  // parts, just enough.
  if (relative.empty() || *relative.begin() == "..")
    return false;
  return std::distance(relative.begin(), relative.end()) >= kMinimumDepthInStore;
}

void Log(int level, const std::string &text) {
  // The text goes in as an argument, so a '%' in a path is not read as a format.
  AppLogger::Instance()->Log(level, "%s", text.c_str());
}

} // namespace

DeletedScan DeleteScan(const std::string &storePath, std::int64_t scanId,
                       const std::string &dataRoot) {
  DeletedScan deleted;
  std::optional<fs::path> folder;
  try {
    LocalDatabase db(storePath);
    const SqlRows rows = db.Query(
        "SELECT origin_image_1 FROM recogs WHERE scan_id = ? AND origin_image_1 != '' LIMIT 1",
        {scanId});
    if (rows.size() != 1) {
      deleted.result = -1;
      deleted.error = kNoImagePathText;
      return deleted;
    }
    folder = ImageFolder(rows[0][0]);
    db.BeginTransaction();
    db.Exec(std::vector<SqlStatement>{{"DELETE FROM recogs WHERE scan_id = ?", {scanId}},
                                      {"DELETE FROM scans WHERE id = ?", {scanId}}});
    db.Commit();
  } catch (const std::exception &error) {
    deleted.result = -2;
    deleted.error = std::string("执行删除错误: ") + error.what();
    Log(kLogError, deleted.error);
    return deleted;
  }

  const fs::path imageRoot = dataRoot.empty() ? fs::path() : fs::path(dataRoot) / "qpln";
  // The rows are already committed here, so a refused folder is logged and not reported as a
  // failed deletion.
  if (!folder || imageRoot.empty() || !DeepInside(*folder, imageRoot)) {
    deleted.folderKept = true;
    Log(kLogError, "scan " + std::to_string(scanId) + ": its image folder " +
                       (folder ? folder->string() : std::string("(none)")) +
                       " is not inside the store's image folder; kept");
    return deleted;
  }
  if (DWORD error = win::DeleteFolderConfined(*folder, imageRoot); error != 0) {
    deleted.folderKept = true;
    Log(kLogError, "scan " + std::to_string(scanId) + ": its image folder " + folder->string() +
                       " could not be removed (error " + std::to_string(error) + ")");
  }
  return deleted;
}
