// What the temp cache keeps beside a batch's cached sheets: the save the batch was scanned
// for, so that a recovery saves the batch the same way.
#pragma once

#include <string>

// Into the local store (keepLocal) or to the platform. WriteCacheMode: 0 or the write's
// failure.
int WriteCacheMode(const std::string &cacheDir, bool keepLocal);
bool ReadCacheKeepLocal(const std::string &cacheDir);

