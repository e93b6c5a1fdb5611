/*
 * Gives the client its folder paths as text, a private folder, and thin forwards to the win
 * library for files and embedded texts.
 */
#include "filehelpers.h"

#include <win/file_ops.h>
#include <win/folders.h>
#include <win/resources.h>

#include <cstdlib>

namespace {

// Lets callers append a file name directly: "/opt/app" becomes "/opt/app/", a path already ending
// in a slash is kept, and an empty one becomes "/".
std::string WithTrailingSlash(const std::filesystem::path &folder) {
  std::string text = folder.string();
  if (text.empty() || text.back() != '/')
    text.push_back('/');
  return text;
}

} // namespace

std::string GetModuleDir() { return WithTrailingSlash(win::ProgramFolder()); }

std::string MakeLogsDir() {
  const std::filesystem::path folder =
      win::WritableProgramFolder(win::ModuleFileName().stem().string());
  win::CreateFolderRecursive(folder / "logs");
  return WithTrailingSlash(folder);
}

std::optional<std::filesystem::path> MakePrivateFolder(const std::filesystem::path &root) {
  std::string pattern = (root / "varnel-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so the pattern must be a writable string, and it holds
  // the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::nullopt;
  return std::filesystem::path(pattern);
}

bool FileExists(const std::string &path) { return win::FileExists(path); }

bool IsFileReadable(const std::string &path) { return win::IsFileReadable(path); }

int WriteFileBytes(const std::string &path, const void *data, std::size_t size) {
  return win::WriteFileBytes(path, data, size);
}

int LoadTextResource(int id, std::string &text, std::string &error) {
  const auto resource = win::FindResource("TEXT", id);
  // On failure text keeps its old content.
  if (!resource) {
    error = "获取初始化资源失败";
    return -1;
  }
  text.assign(reinterpret_cast<const char *>(resource->data()), resource->size());
  return 0;
}
