/*
 * Keeps a note of the papers a running save has in flight, as a JSON list in the cache folder, and
 * marks cached sheets meant for the local store by their file name. The writer stores optional
 * fields only when they carry something, and the reader fills in the defaults for them. Files are
 * noted by bare name and joined to the folder again on reading, so the note still holds when the
 * folder is reached by another path.
 */
#include "tempcachefiles.h"

#include "pagefiles.h"

#include <jsontext.h>
#include <network/replyvalues.h>

#include <win/file_ops.h>
#include <win/last_error.h>

#include <json/value.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Starts the name of a sheet cached for the local store.
constexpr char kKeepLocalMark[] = "local-";
// The papers of a save whose end was not seen.
constexpr char kSavingFile[] = "saving.json";

// symlink_status does not follow links, so a link is refused even when it points to a regular
// file; a missing file or a failed query also counts as not regular.
bool IsRegular(const fs::path &path) {
  std::error_code ignored;
  return fs::is_regular_file(fs::symlink_status(path, ignored));
}

} // namespace

std::string CachedSheetStem(const std::string &name, bool keepLocal) {
  return keepLocal ? kKeepLocalMark + name : name;
}

// Looks at the last path part alone: "cache/local-7.jpg" is a kept sheet, "local-cache/7.jpg" is
// not.
bool IsKeptLocalSheet(const std::string &path) {
  return fs::path(path).filename().string().starts_with(kKeepLocalMark);
}

int WriteCachedSaves(const std::string &cacheDir, const std::vector<CachedSave> &saves) {
  Json::Value list(Json::arrayValue);
  for (const CachedSave &save : saves) {
    Json::Value entry(Json::objectValue);
    entry["examNo"] = save.examNo;
    entry["courseId"] = save.courseId;
    entry["heldBefore"] = save.heldBefore;
    if (save.heldUnchecked)
      entry["heldUnchecked"] = true;
    if (!save.pageUrls.empty()) {
      entry["pageUrls"] = Json::Value(Json::arrayValue);
      for (const std::string &url : save.pageUrls)
        entry["pageUrls"].append(url);
    }
    // Scan record 0 means a save that did not go to the local store, so both local fields are left
    // out together.
    if (save.localScanId != 0) {
      entry["localScanId"] = Json::Int64(save.localScanId);
      entry["localImage"] = save.localImage;
    }
    entry["files"] = Json::Value(Json::arrayValue);
    // Only names: the files lie beside this list.
    for (const std::string &file : save.files)
      entry["files"].append(fs::path(file).filename().string());
    list.append(entry);
  }
  const std::string text = CompactJson(list);
  // Caps the result at 0: a positive answer becomes 0, while a negative failure code passes
  // through unchanged.
  return std::min(
      WritePageFile((fs::path(cacheDir) / kSavingFile).string(), text.data(), text.size()), 0);
}

std::vector<CachedSave> ReadCachedSaves(const std::string &cacheDir) {
  std::vector<CachedSave> saves;
  const fs::path file = fs::path(cacheDir) / kSavingFile;
  if (!IsRegular(file))
    return saves;
  const auto bytes = win::ReadFileBytes(file);
  if (!bytes)
    return saves;
  const std::optional<Json::Value> list =
      ParseJson(std::string(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
  if (!list || !list->isArray())
    return saves;
  for (const Json::Value &entry : *list) {
    // An entry without these three fields in the right types is skipped, and the entries after it
    // are still read.
    if (!entry.isObject() || !entry["examNo"].isString() || !entry["courseId"].isString() ||
        !entry["files"].isArray())
      continue;
    CachedSave save{entry["examNo"].asString(), entry["courseId"].asString(), {}};
    // The type is tested first, so a flag that is missing or not a boolean reads as false.
    save.heldBefore = entry["heldBefore"].isBool() && entry["heldBefore"].asBool();
    save.heldUnchecked = entry["heldUnchecked"].isBool() && entry["heldUnchecked"].asBool();
    for (const Json::Value &url : entry["pageUrls"])
      if (url.isString() && !url.asString().empty())
        save.pageUrls.push_back(url.asString());
    // Both local fields must be there; with one missing the scan record stays 0 and the paper
    // counts as no local save.
    if (entry["localScanId"].isInt64() && entry["localImage"].isString()) {
      save.localScanId = entry["localScanId"].asInt64();
      save.localImage = entry["localImage"].asString();
    }
    for (const Json::Value &name : entry["files"])
      // A bare name of this folder only: the list never reaches outside it.
      if (name.isString() && !name.asString().empty() &&
          fs::path(name.asString()).filename() == fs::path(name.asString()) &&
          name.asString() != "." && name.asString() != "..")
        save.files.push_back((fs::path(cacheDir) / name.asString()).string());
    saves.push_back(std::move(save));
  }
  return saves;
}

void RemoveCachedSaves(const std::string &cacheDir) {
  // Having no note to remove is fine, so the error is dropped.
  std::error_code ignored;
  fs::remove(fs::path(cacheDir) / kSavingFile, ignored);
}
