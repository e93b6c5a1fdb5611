/*
 * Copies the web page's files from the program folder into a per-user state folder and writes the
 * page's parameters as a JSON file. Preparing returns an empty text on success, otherwise the path
 * concerned and the reason.
 */
#include "localwebfolder.h"

#include <network/replyvalues.h>

#include <win/file_ops.h>
#include <win/folders.h>

#include <span>

#include <json/value.h>

namespace fs = std::filesystem;

fs::path LocalWebSourceFolder() { return win::ProgramFolder() / "web"; }

fs::path LocalWebFolder() { return win::StateFolder() / "varnel" / "web"; }

std::string PrepareLocalWebFolder(const fs::path &source, const fs::path &target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (!error)
    fs::permissions(target, fs::perms::owner_all, error);
  if (error)
    return target.string() + ": " + error.message();
  bool copied = false;
  for (const fs::directory_entry &entry : fs::directory_iterator(source, error)) {
    // Only files directly in the source are copied; subfolders are skipped. Files already in the
    // target under other names stay there.
    if (!entry.is_regular_file())
      continue;
    const fs::path file = target / entry.path().filename();
    fs::copy_file(entry.path(), file, fs::copy_options::overwrite_existing, error);
    if (!error)
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);
    if (error)
      return file.string() + ": " + error.message();
    copied = true;
  }
  // A source that cannot be opened yields no entries, so the loop is skipped and its error
  // surfaces here, ahead of the "no web page" case.
  if (error)
    return source.string() + ": " + error.message();
  return copied ? std::string() : source.string() + ": no web page there";
}

bool WriteLocalUploadParams(const fs::path &file,
                            const std::map<std::string, std::string> &params) {
  Json::Value object(Json::objectValue);
  for (const auto &[key, value] : params)
    object[key] = value;
  const std::string text = CompactJson(object) + "\n";
  return win::WriteFileAtomic(file, std::as_bytes(std::span(text.data(), text.size()))) == 0;
}
