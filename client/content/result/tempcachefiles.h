// What the temp cache keeps beside a batch's cached sheets: the save the batch was scanned
// for, and the sheets a platform save had in flight, so that a recovery saves the batch the
// same way and skips sheets the platform may hold already.
#pragma once

#include <string>
#include <vector>

// Into the local store (keepLocal) or to the platform. WriteCacheMode: 0 or the write's
// failure.
int WriteCacheMode(const std::string &cacheDir, bool keepLocal);
bool ReadCacheKeepLocal(const std::string &cacheDir);

// One paper of a save: its exam number, the course it was posted under and its cache files.
struct CachedSave {
  std::string examNo;
  std::string courseId;
  std::vector<std::string> files;
};
// Written before the save posts and removed once its end is known: 0 or the write's failure.
int WriteCachedSaves(const std::string &cacheDir, const std::vector<CachedSave> &saves);
// Empty when there is none (or it cannot be read).
std::vector<CachedSave> ReadCachedSaves(const std::string &cacheDir);
void RemoveCachedSaves(const std::string &cacheDir);
