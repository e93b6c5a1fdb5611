// The local-upload page's web page in the user's state folder: a private copy of the
// program's web/ files, and the parameters file params.txt beside it that the page reads.
#pragma once

#include <filesystem>
#include <map>
#include <string>

// The program's own web/ folder.
std::filesystem::path LocalWebSourceFolder();
// $XDG_STATE_HOME/varnel/web.
std::filesystem::path LocalWebFolder();

// Copies the files of `source` into `target` (made 0700, files replaced). Empty, or why it
// failed.
std::string PrepareLocalWebFolder(const std::filesystem::path &source,
                                  const std::filesystem::path &target);

// The parameters as one compact JSON object of text members and a line break, replacing the
// file whole (0600). False when it cannot be written.
bool WriteLocalUploadParams(const std::filesystem::path &file,
                            const std::map<std::string, std::string> &params);
