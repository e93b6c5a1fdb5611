// What the temp cache keeps of a batch's cached sheets: the save each sheet was scanned for,
// and the sheets a save had in flight, so that a recovery saves each sheet the way it was
// scanned and skips the sheets that save already put away.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A cached sheet's file stem. One course's cache can hold sheets of both saves (a 先扫后传
// batch left unrecovered under an online one): a sheet kept for the local store carries a
// mark of its own.
std::string CachedSheetStem(const std::string &name, bool keepLocal);
bool IsKeptLocalSheet(const std::string &path);

// One paper of a save: its exam number, the course it was posted under and its cache files.
struct CachedSave {
  CachedSave() = default;
  CachedSave(std::string number, std::string course, std::vector<std::string> cacheFiles)
      : examNo(std::move(number)), courseId(std::move(course)), files(std::move(cacheFiles)) {}

  std::string examNo;
  std::string courseId;
  std::vector<std::string> files;
  // The platform held the number before the save posted: holding it afterwards does not
  // show that this save's result arrived.
  bool heldBefore = false;
  // The platform could not be asked before the save: heldBefore is only a guess then.
  bool heldUnchecked = false;
  // The page addresses the save posted: the platform listing one of them under the number
  // shows that this save's post arrived.
  std::vector<std::string> pageUrls;
  // A save into the local store: its scan record and the first page image its row names.
  std::int64_t localScanId = 0;
  std::string localImage;
};
// Written before the save posts and removed once its end is known: 0 or the write's failure.
int WriteCachedSaves(const std::string &cacheDir, const std::vector<CachedSave> &saves);
// Empty when there is none (or it cannot be read).
std::vector<CachedSave> ReadCachedSaves(const std::string &cacheDir);
void RemoveCachedSaves(const std::string &cacheDir);
