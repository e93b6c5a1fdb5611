// A paper's page images as files: where they go, writing and reading whole files, reading a
// download into memory and removing a paper's files. Files are replaced through a temporary
// name, so a crash leaves the old file or the new one, never half of it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <records.h>
#include <timestamp.h>

#include <win/file_ops.h>
#include <win/global_memory.h>

// Where a page's papers are written, ending in '/'.
struct PageFolders {
  std::string dataDir;  // the page's data folder
  std::string localDir; // its local image folder, for papers kept locally
  LocalClock clock = SystemLocalTime;
};

// A whole file or download in a new movable zero-initialised block: result 1 (a read) or
// the byte count (a download), or negative without a block.
struct BlockResult {
  int result = 0;
  win::UniqueHGlobal block;
};

struct DownloadResult {
  int result = 0; // bytes read, minus the HTTP status when not 200, or negative
  std::vector<unsigned char> bytes;
};

// Creates the folder part and writes the bytes: their count; -1 when the path has no folder
// part or the folder cannot be created; minus a Win32 error.
int WritePageFile(const std::string &path, const void *data, std::size_t length);
// 1 with the file in a block, or minus a Win32 error.
BlockResult ReadPageFile(const std::string &path);

// The base folder, the relative folder with every part sanitised, and "online/" for online
// papers when the folder has no such part; nothing for a folder that climbs out with "..".
std::optional<std::filesystem::path> BatchFolder(const std::string &base, const std::string &folder,
                                                 bool online);

// The file a paper's page is written to: the data folder (local folder for a paper kept
// locally), the relative folder, "online/" for an online paper outside such a folder, and
// "<exam number>_<page>.jpg" (with "_hhmmss" before ".jpg" when stamped, or when a kept
// paper's file already exists). The exam number and every part of the folder go through the
// path sanitiser; empty for a folder that climbs out with "..".
std::string PageFilePath(const _RESULT_NODE &node, std::size_t page, const std::string &folder,
                         bool stamp, const PageFolders &folders);

// A paper's page images written ahead, each to a temporary file in the folder its files go
// under, and flushed to disk: naming them later is a rename. Files never named are removed
// with it.
struct StagedPages {
  // What each file holds, by page: the image (not owned), its size and a digest of its bytes,
  // so that an image freed and another allocated at its address is not taken for it.
  std::vector<HGLOBAL> images;
  std::vector<std::size_t> sizes;
  std::vector<std::size_t> digests;
  std::vector<win::StagedFile> files;
  std::vector<std::filesystem::path> folders; // where staged files were named
};

// Stages each page image of the paper (as WritePaperPages will write it) under its data
// folder (local folder for a paper kept locally); pages that cannot be staged are left out
// and are written as usual.
StagedPages StagePaperPages(const _RESULT_NODE &node, const PageFolders &folders);
// Makes the namings of staged files durable; nothing when none was named.
void SyncStagedFolders(const StagedPages &staged);

// Writes every page of the paper that has no file yet and frees its image, recording the
// path in the paper and in `written`. A page staged (in `staged`, with the bytes the page's
// image still has) is named instead of written. The pages take the designed name (PageFilePath)
// while no file has it; otherwise "(2)", "(3)"... after the exam number, so papers of one exam
// number, or of none, never share a file and no existing file is replaced. Result: the bytes of the
// last page written, 0 when nothing was to write, -1 for a page without image, -87 for an unusable
// folder, or the write's failure (the pages written before it keep their files, the others their
// images).
int WritePaperPages(_RESULT_NODE &node, const std::string &folder, bool stamp,
                    const PageFolders &folders, std::list<std::string> &written,
                    StagedPages *staged = nullptr);

// Writes the sheet's scanned pages into the folder as PNG files "<new GUID>_1.png" and
// "_2.png", the temp cache's form of a sheet not yet recognised: the pages written, or a
// negative failure (pages that do not decode are skipped). The files written are added to
// `written` when given.
int WriteSheetToCache(const std::string &cacheDir, const _IMAGE_EVENT &sheet,
                      std::vector<std::string> *written = nullptr);
// Deletes the paper's temp-cache copies; failures are ignored.
void DeleteCacheFiles(const _RESULT_NODE &node);

// The page's image copied into a new block (its size), else its file read (1); -1413 for
// an index outside the paper's images, or a negative failure.
BlockResult ReadPaperPage(const _RESULT_NODE &node, std::size_t page);

// GET of the address over the platform transport (https; "//" addresses taken as https).
DownloadResult DownloadBytes(const std::string &url);
// The same into a new block: the byte count, or the download's negative result.
BlockResult DownloadBlock(const std::string &url);

// Deletes the paper's page files that lie inside the data root; a relative path is taken
// under the data folder. Failures are ignored.
void DeletePageFiles(const _RESULT_NODE &node, const std::string &dataDir,
                     const std::string &dataRoot);
