/*
 * Reads a whole file into a string once its type and size have been checked; each refusal puts its
 * own reason and the path into error.
 */
#include "text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

bool ReadTextFile(const std::string &path, const std::string &what, std::string &text,
                  std::string &error) {
  std::error_code failure;
  const fs::file_status status = fs::status(path, failure);
  if (!fs::exists(status)) {
    error = "cannot read " + what + " (no such file): " + path;
    return false;
  }
  if (fs::is_directory(status)) {
    error = what + " is a folder, not a file: " + path;
    return false;
  }
  // A device or pipe could give without end.
  if (!fs::is_regular_file(status)) {
    error = what + " is not a plain file: " + path;
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, failure);
  if (failure) {
    error = "cannot read " + what + ": " + path;
    return false;
  }
  // Checked before the file is opened, so an oversized one is never loaded; exactly 16777216 bytes
  // still pass.
  if (size > kLargestTextFile) {
    error = what + " has " + std::to_string(size) + " bytes, more than such a file has (at most " +
            std::to_string(kLargestTextFile) + "): " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), {});
  // A failed open shows up here, through the stream's fail bit, when text has already been
  // emptied.
  if (!in.good() && !in.eof()) {
    error = "cannot read " + what + ": " + path;
    return false;
  }
  return true;
}
