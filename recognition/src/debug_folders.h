// Folders that the debug mode and the buffer entries write pictures into, under out/.
#pragma once

#include <string>

namespace quillon {

// Creates every level of the folder part of path (up to its last '/' or '\').
void MakeDirectoryLevels(const std::string &path);

// The debug folder name as one safe path component: separators and parent references
// cannot lead out of out/.
std::string SafeDebugFolderName(const std::string &name);

// Creates out/<folder>/bin/, out/<folder>/result_c/ and out/<folder>/result_r/.
void CreateDebugFolders(const std::string &folder);

} // namespace quillon
