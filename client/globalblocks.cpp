/*
 * Moves bytes between strings, files and global-memory blocks, holding each lock through a guard
 * for the length of the copy or write.
 */
#include "globalblocks.h"

#include <cstring>
#include <filesystem>

#include <win/file_ops.h>

HGLOBAL CopyHGlobal(HGLOBAL block) {
  if (block == nullptr)
    return nullptr;
  const win::GlobalLockGuard source(block);
  if (source.data() == nullptr)
    return nullptr;
  HGLOBAL copy = GlobalAlloc(GHND, source.size());
  if (copy == nullptr)
    return nullptr;
  const win::GlobalLockGuard target(copy);
  if (target.data() != nullptr)
    std::memcpy(target.data(), source.data(), source.size());
  return copy;
}

HGLOBAL HGlobalFromBytes(const std::string &bytes) {
  // GHND makes the block movable and zero-filled. Empty input skips the lock and the copy.
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  if (block && !bytes.empty()) {
    const win::GlobalLockGuard locked(block);
    if (!locked.data()) {
      // The caller gets null and could not free the block, so it is released here.
      GlobalFree(block);
      return nullptr;
    }
    std::memcpy(locked.data(), bytes.data(), bytes.size());
  }
  return block;
}

void FreeHGlobal(HGLOBAL block) {
  if (block != nullptr)
    GlobalFree(block);
}

void WriteHGlobalToFile(const std::string &folder, const std::string &fileName, HGLOBAL block) {
  if (folder.empty() || fileName.empty() || block == nullptr)
    return;
  win::CreateFolderRecursive(folder);
  // The guard lives to the end of the function, so the block stays locked while it is written.
  const win::GlobalLockGuard bytes(block);
  if (bytes.data() == nullptr)
    return;
  win::WriteFileBytes(std::filesystem::path(folder) / fileName, bytes.data(), bytes.size());
}
