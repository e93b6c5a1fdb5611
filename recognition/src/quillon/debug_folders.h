// Folders that the debug mode and the buffer entries write pictures into, under out/.
#pragma once

#include <string>

namespace quillon {

// Where a recognizer's debug pictures go: its debug mode (0: none), its debug folder and the
// names of its two pages in file names.
struct DebugOutput {
  int mode = 0;
  const std::string &folder;
  const std::string &frontStem;
  const std::string &backStem;
};

// The names the buffer entries give a sheet's two images, with their stems (each name up to its
// first '.'), and the recognizer's debug folder.
struct SheetImageNames {
  std::string frontName;
  std::string backName;
  std::string frontStem;
  std::string backStem;
  std::string debugFolder;
};

// The names for the two images; the debug folders are made.
SheetImageNames NameSheetImages(const std::string &frontName, const std::string &backName,
                                const std::string &debugFolder);

// Creates every level of the folder part of path (up to its last '/' or '\').
void MakeDirectoryLevels(const std::string &path);

// The debug folder name as one safe path component: separators and parent references
// cannot lead out of out/.
std::string SafeDebugFolderName(const std::string &name);

// Creates out/<folder>/bin/, out/<folder>/result_c/ and out/<folder>/result_r/.
void CreateDebugFolders(const std::string &folder);

} // namespace quillon
