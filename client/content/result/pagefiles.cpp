#include "pagefiles.h"

#include "tempcachefiles.h"

#include <globalblocks.h>
#include <idtext.h>
#include <imagehelpers.h>
#include <network/httprequest.h>

#include <win/bmp_png.h>
#include <win/error_codes.h>
#include <win/file_ops.h>
#include <win/path_sanitiser.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kIndexOutOfRange = -1413;
constexpr int kInvalidData = -13;
constexpr int kInvalidParameter = -87;
constexpr char kOnlineFolder[] = "online";
// Papers of one exam number in one folder that get a file name of their own.
constexpr int kMaxVariants = 100000;
// The temp cache's PNG level for pages the fast encoder does not take (EncodeBmpAsPng takes a
// scanner's grey and colour pages): the encoder's default. The image writer's time goes into
// converting and filtering a page's rows, not into compressing them: its level 1 (quality 85)
// took no less time for files a fifth larger, and level 0 barely less (scan_page_bench's
// BM_CachePng). The pixels are the same at every level.
constexpr int kCachePngQuality = 0;

// Page files are the user's data: readable by others as any document would be.
constexpr fs::perms kPageFilePerms =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// The caller's relative folder with every part sanitised; empty for none, nothing when a
// part climbs out with "..".
std::optional<fs::path> RelativeFolder(const std::string &folder) {
  if (folder.find_first_not_of("/\\.") == std::string::npos &&
      folder.find("..") == std::string::npos)
    return fs::path();
  return win::SanitiseRelativePath(folder);
}

bool HasOnlinePart(const fs::path &folder) {
  for (const fs::path &part : folder)
    if (part == kOnlineFolder)
      return true;
  return false;
}

BlockResult BlockOf(const void *data, std::size_t size, int result) {
  BlockResult out;
  out.block.reset(GlobalAlloc(GHND, size));
  if (!out.block) {
    out.result = win::Negated(ERROR_NOT_ENOUGH_MEMORY);
    return out;
  }
  if (size > 0) {
    win::GlobalLockGuard lock(out.block.get());
    std::memcpy(lock.data(), data, size);
  }
  out.result = result;
  return out;
}

// Strictly inside the root, after links and ".." are resolved.
bool LiesInside(const fs::path &path, const fs::path &root) {
  std::error_code error;
  const fs::path full = fs::weakly_canonical(path, error);
  if (error)
    return false;
  const fs::path base = fs::weakly_canonical(root, error);
  if (error || base.empty())
    return false;
  const auto [rootEnd, pathAt] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  return rootEnd == base.end() && pathAt != full.end();
}

} // namespace

int WritePageFile(const std::string &path, const void *data, std::size_t length) {
  const fs::path file(path);
  const fs::path folder = file.parent_path();
  if (folder.empty() || !file.has_filename())
    return -1;
  if (win::CreateFolderRecursive(folder) != ERROR_SUCCESS)
    return -1;
  const auto *bytes = static_cast<const std::byte *>(data);
  const DWORD error =
      win::WriteFileAtomic(file, std::span<const std::byte>(bytes, length), kPageFilePerms);
  if (error != ERROR_SUCCESS)
    return win::Negated(error);
  return static_cast<int>(length);
}

BlockResult ReadPageFile(const std::string &path) {
  DWORD error = ERROR_SUCCESS;
  const auto bytes = win::ReadFileBytes(path, &error);
  if (!bytes)
    return {win::Negated(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error), {}};
  return BlockOf(bytes->data(), bytes->size(), 1);
}

std::optional<fs::path> BatchFolder(const std::string &base, const std::string &folder,
                                    bool online) {
  const std::optional<fs::path> relative = RelativeFolder(folder);
  if (!relative)
    return std::nullopt;
  fs::path path = fs::path(base) / *relative;
  if (online && !HasOnlinePart(*relative))
    path /= kOnlineFolder;
  return path;
}

namespace {

// The page's file in the paper's batch folder: "<exam number>_<page>.jpg", "(<variant + 1>)"
// after the number for a variant, "_hhmmss" before ".jpg" when stamped; empty for a folder
// that climbs out with "..".
std::string PagePathOf(const _RESULT_NODE &node, std::size_t page, const std::string &folder,
                       bool stamped, int variant, const PageFolders &folders) {
  const std::optional<fs::path> batch =
      BatchFolder(node.keepLocal ? folders.localDir : folders.dataDir, folder, node.online);
  if (!batch)
    return std::string();
  std::string stem = win::SanitisePathComponent(node.answer.examNo);
  if (variant > 0)
    stem += "(" + std::to_string(variant + 1) + ")";
  stem += "_" + std::to_string(page + 1);
  if (stamped)
    stem += "_" + NowTimestampText(3, folders.clock);
  return (*batch / (stem + ".jpg")).string();
}

// The pages of the paper still to be written.
std::vector<std::size_t> UnwrittenPages(const _RESULT_NODE &node) {
  std::vector<std::size_t> pages;
  for (std::size_t page = 0; page < node.pageImages.size(); ++page)
    if (node.pagePaths[page].empty())
      pages.push_back(page);
  return pages;
}

bool AnyExists(const std::vector<std::string> &paths) {
  return std::any_of(paths.begin(), paths.end(),
                     [](const std::string &path) { return win::FileExists(path); });
}

// The files of the paper's unwritten pages under one name that no file there has yet: the
// designed name while it is free, else the next variant. Papers of one exam number (or of
// none) never share a file, and no file of another paper is replaced.
std::vector<std::string> FreePagePaths(const _RESULT_NODE &node,
                                       const std::vector<std::size_t> &pages,
                                       const std::string &folder, bool stamp,
                                       const PageFolders &folders) {
  const auto pathsOf = [&](bool stamped, int variant) {
    std::vector<std::string> paths;
    for (std::size_t page : pages)
      paths.push_back(PagePathOf(node, page, folder, stamped, variant, folders));
    return paths;
  };
  std::vector<std::string> paths = pathsOf(stamp, 0);
  if (paths.empty() || paths.front().empty())
    return paths;
  // A kept paper never overwrites an earlier scan of the same exam number.
  const bool stamped = stamp || (node.keepLocal && AnyExists(paths));
  for (int variant = 0; variant < kMaxVariants; ++variant) {
    paths = pathsOf(stamped, variant);
    if (!AnyExists(paths))
      return paths;
  }
  return std::vector<std::string>(pages.size());
}

} // namespace

std::string PageFilePath(const _RESULT_NODE &node, std::size_t page, const std::string &folder,
                         bool stamp, const PageFolders &folders) {
  const std::string plain = PagePathOf(node, page, folder, stamp, 0, folders);
  if (!stamp && node.keepLocal && !plain.empty() && win::FileExists(plain))
    return PagePathOf(node, page, folder, true, 0, folders);
  return plain;
}

namespace {

std::size_t DigestOf(const void *data, std::size_t length) {
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char *>(data), length));
}

} // namespace

StagedPages StagePaperPages(const _RESULT_NODE &node, const PageFolders &folders) {
  StagedPages staged;
  const fs::path base = node.keepLocal ? folders.localDir : folders.dataDir;
  if (base.empty() || win::CreateFolderRecursive(base) != ERROR_SUCCESS)
    return staged;
  staged.images = node.pageImages;
  staged.sizes.resize(node.pageImages.size());
  staged.digests.resize(node.pageImages.size());
  staged.files.resize(node.pageImages.size());
  for (std::size_t page = 0; page < node.pageImages.size(); ++page) {
    if (node.pageImages[page] == nullptr)
      continue;
    const win::GlobalLockGuard lock(node.pageImages[page]);
    if (lock.data() == nullptr)
      continue;
    const auto *bytes = static_cast<const std::byte *>(lock.data());
    staged.sizes[page] = lock.size();
    staged.digests[page] = DigestOf(lock.data(), lock.size());
    if (staged.files[page].Write(base / "page", std::span<const std::byte>(bytes, lock.size()),
                                 kPageFilePerms) != ERROR_SUCCESS)
      staged.files[page] = win::StagedFile();
  }
  return staged;
}

void SyncStagedFolders(const StagedPages &staged) {
  for (const fs::path &folder : staged.folders)
    win::SyncFolder(folder);
}

namespace {

// Names the page's staged file `path`: its byte count, or nothing when the page has no
// staged file of its image or the naming failed (the page is then written as usual).
std::optional<int> PlaceStagedPage(StagedPages *staged, std::size_t page, HGLOBAL image,
                                   const void *data, std::size_t length, const std::string &path) {
  if (staged == nullptr || page >= staged->files.size() || !staged->files[page].Staged() ||
      staged->images[page] != image || staged->sizes[page] != length ||
      staged->digests[page] != DigestOf(data, length))
    return std::nullopt;
  const fs::path folder = fs::path(path).parent_path();
  if (folder.empty() || win::CreateFolderRecursive(folder) != ERROR_SUCCESS ||
      staged->files[page].Place(path) != ERROR_SUCCESS)
    return std::nullopt;
  if (std::find(staged->folders.begin(), staged->folders.end(), folder) == staged->folders.end())
    staged->folders.push_back(folder);
  return static_cast<int>(length);
}

} // namespace

int WritePaperPages(_RESULT_NODE &node, const std::string &folder, bool stamp,
                    const PageFolders &folders, std::list<std::string> &written,
                    StagedPages *staged) {
  if (node.pagePaths.size() < node.pageImages.size())
    node.pagePaths.resize(node.pageImages.size());
  const std::vector<std::size_t> pages = UnwrittenPages(node);
  for (std::size_t page : pages)
    if (node.pageImages[page] == nullptr)
      return -1;
  const std::vector<std::string> paths = FreePagePaths(node, pages, folder, stamp, folders);
  int result = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::size_t page = pages[i];
    const std::string &path = paths[i];
    if (path.empty())
      return kInvalidParameter;
    HGLOBAL image = node.pageImages[page];
    {
      win::GlobalLockGuard lock(image);
      if (lock.data() == nullptr)
        return kInvalidData;
      const std::optional<int> placed =
          PlaceStagedPage(staged, page, image, lock.data(), lock.size(), path);
      result = placed ? *placed : WritePageFile(path, lock.data(), lock.size());
    }
    if (result < 0)
      return result;
    FreeHGlobal(image);
    node.pageImages[page] = nullptr;
    node.pagePaths[page] = path;
    written.push_back(path);
  }
  return result;
}

namespace {

// A scanned page as the temp cache keeps it, in PNG; nothing for a page that does not decode,
// or with the encoder's negative failure in `failure`.
std::optional<std::vector<std::byte>> CachePng(HGLOBAL image, int &failure) {
  {
    const win::GlobalLockGuard scanned(image);
    if (scanned.data() == nullptr)
      return std::nullopt;
    if (auto png = win::EncodeBmpAsPng(
            std::span(static_cast<const std::byte *>(scanned.data()), scanned.size())))
      return png;
  }
  SharedBitmap bitmap;
  HGLOBAL block = image;
  if (LoadBitmapFromHGlobal(bitmap, &block, FALSE) < 0)
    return std::nullopt;
  HGLOBAL encoded = nullptr;
  if (failure = SaveImageToMemory(bitmap, &encoded, "image/png", kCachePngQuality); failure < 0)
    return std::nullopt;
  const win::UniqueHGlobal owned(encoded);
  const win::GlobalLockGuard lock(encoded);
  const auto *bytes = static_cast<const std::byte *>(lock.data());
  return std::vector<std::byte>(bytes, bytes + lock.size());
}

} // namespace

int WriteSheetToCache(const std::string &cacheDir, const _IMAGE_EVENT &sheet,
                      std::vector<std::string> *written) {
  std::string guid;
  MakeGuidText(guid, nullptr);
  const std::string name = CachedSheetStem(guid, sheet.keepLocal);
  int count = 0;
  for (std::size_t page = 0; page < 2; ++page) {
    HGLOBAL image = sheet.pageImages[page];
    if (image == nullptr)
      continue;
    int failure = 0;
    const std::optional<std::vector<std::byte>> png = CachePng(image, failure);
    if (failure < 0)
      return failure;
    if (!png)
      continue;
    const std::string path =
        (fs::path(cacheDir) / (name + "_" + std::to_string(page + 1) + ".png")).string();
    if (const int result = WritePageFile(path, png->data(), png->size()); result < 0)
      return result;
    if (written)
      written->push_back(path);
    ++count;
  }
  return count;
}

void DeleteCacheFiles(const _RESULT_NODE &node) {
  for (const std::string &path : node.cacheFiles) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

BlockResult ReadPaperPage(const _RESULT_NODE &node, std::size_t page) {
  if (page >= node.pageImages.size())
    return {kIndexOutOfRange, {}};
  if (HGLOBAL image = node.pageImages[page]) {
    win::GlobalLockGuard lock(image);
    if (lock.data() == nullptr)
      return {kInvalidData, {}};
    return BlockOf(lock.data(), lock.size(), static_cast<int>(lock.size()));
  }
  if (page >= node.pagePaths.size() || node.pagePaths[page].empty())
    return {win::Negated(ERROR_FILE_NOT_FOUND), {}};
  return ReadPageFile(node.pagePaths[page]);
}

DownloadResult DownloadBytes(const std::string &url) {
  DownloadResult out;
  std::string body;
  out.result = HttpDownload(url.c_str(), &body);
  if (out.result >= 0)
    out.bytes.assign(body.begin(), body.end());
  return out;
}

BlockResult DownloadBlock(const std::string &url) {
  const DownloadResult download = DownloadBytes(url);
  if (download.result < 0)
    return {download.result, {}};
  return BlockOf(download.bytes.data(), download.bytes.size(), download.result);
}

void DeletePageFiles(const _RESULT_NODE &node, const std::string &dataDir,
                     const std::string &dataRoot) {
  if (dataRoot.empty())
    return;
  for (const std::string &stored : node.pagePaths) {
    if (stored.empty())
      continue;
    fs::path path(stored);
    if (path.is_relative())
      path = fs::path(dataDir) / path;
    if (!LiesInside(path, dataRoot) || fs::is_directory(path))
      continue;
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}
