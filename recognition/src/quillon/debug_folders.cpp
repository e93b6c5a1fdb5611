/*
 * Turns a debug name into one folder level under out/, creates its subfolders, and bundles a
 * sheet's two image names with their stems.
 */
#include <quillon/debug_folders.h>

#include <algorithm>
#include <filesystem>

namespace quillon {

void MakeDirectoryLevels(const std::string &path) {
  std::string normal = path;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  const auto last = normal.rfind('/');
  if (last == std::string::npos)
    return;
  std::error_code error; // a folder that cannot be made shows when something is written into it
  // Only what precedes the last slash is created: "out/a/x.png" makes out/a, and x.png counts as a
  // file name.
  std::filesystem::create_directories(normal.substr(0, last + 1), error);
}

std::string SafeDebugFolderName(const std::string &name) {
  std::string safe = name;
  for (char &c : safe) {
    if (c == '/' || c == '\\' || c == '\0')
      c = '_';
  }
  // These contain no separator to replace, yet ".." would climb out of out/; it becomes "__".
  if (safe == "." || safe == "..")
    safe.assign(safe.size(), '_');
  return safe;
}

void CreateDebugFolders(const std::string &folder) {
  const std::string root = "out/" + SafeDebugFolderName(folder) + "/";
  // Without its trailing slash a leaf would be taken for a file name and not created.
  for (const char *leaf : {"bin/", "result_c/", "result_r/"})
    MakeDirectoryLevels(root + leaf);
}

SheetImageNames NameSheetImages(const std::string &frontName, const std::string &backName,
                                const std::string &debugFolder) {
  CreateDebugFolders(debugFolder);
  // Cuts at the first dot, so "a.b.png" gives "a"; a name without one stays whole.
  auto stem = [](const std::string &name) { return name.substr(0, name.find('.')); };
  return {frontName, backName, stem(frontName), stem(backName), debugFolder};
}

} // namespace quillon
