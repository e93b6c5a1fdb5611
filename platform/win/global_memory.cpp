/*
 * Keeps movable memory blocks behind handles that are pointers to small records holding data, size
 * and lock count. A process-wide registry lists the live records, and each function given a handle
 * looks it up there before reading its fields. One mutex guards both the registry and the records,
 * so calls from several threads take turns; the bytes behind a locked block are not guarded by it.
 */
#include <win/global_memory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

// A size of 0 goes with null data, and such a block can't be locked.
struct HGLOBAL__ {
  void *data = nullptr;
  std::size_t size = 0;
  int locks = 0;
};

namespace {

using GlobalBlock = HGLOBAL__;

// Every live block, so that a stale or foreign handle is refused instead of dereferenced.
struct BlockRegistry {
  std::mutex mutex;
  std::unordered_set<GlobalBlock *> blocks;
};

// Never destroyed: objects that live until the process ends free their blocks in their
// destructors, which may run after this one's would have.
BlockRegistry &Registry() {
  static auto *const registry = new BlockRegistry;
  return *registry;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  void *data = nullptr;
  if (bytes > 0) {
    data = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, bytes) : std::malloc(bytes);
    if (data == nullptr)
      return nullptr;
  }
  // The nothrow form returns null instead of throwing, so the bytes can be freed again.
  auto *block = new (std::nothrow) HGLOBAL__{data, bytes, 0};
  if (block == nullptr) {
    std::free(data);
    return nullptr;
  }
  BlockRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.blocks.insert(block);
  return block;
}

LPVOID GlobalLock(HGLOBAL block) {
  BlockRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  // The lookup must come first: an unknown handle may point to freed memory.
  if (!registry.blocks.contains(block) || block->size == 0)
    return nullptr;
  ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL block) {
  BlockRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (!registry.blocks.contains(block) || block->locks == 0)
    return 0;
  // Returns the locks left: 2 becomes 1, non-zero for still locked, and 1 becomes 0.
  return --block->locks;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == nullptr)
    return nullptr;
  {
    BlockRegistry &registry = Registry();
    std::lock_guard lock(registry.mutex);
    // Once erased, no other call can find the block, so it can be freed outside the mutex. Held
    // locks don't prevent this.
    if (registry.blocks.erase(block) == 0)
      return block;
  }
  std::free(block->data);
  delete block;
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) {
  BlockRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.blocks.contains(block) ? block->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  BlockRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  // A resize may move the bytes, which would leave pointers from GlobalLock dangling, so a locked
  // block is refused.
  if (!registry.blocks.contains(block) || block->locks > 0)
    return nullptr;
  if (bytes == 0) {
    std::free(block->data);
    block->data = nullptr;
    block->size = 0;
    return block;
  }
  void *data = std::realloc(block->data, bytes);
  // A failed realloc leaves the old bytes alone, and the block stays as it was.
  if (data == nullptr)
    return nullptr;
  // Growing from 10 to 16 bytes clears the 6 bytes from offset 10; shrinking clears nothing.
  if ((flags & GMEM_ZEROINIT) != 0 && bytes > block->size)
    std::memset(static_cast<char *>(data) + block->size, 0, bytes - block->size);
  block->data = data;
  block->size = bytes;
  return block;
}

namespace win {

int GlobalLockCount(HGLOBAL block) {
  BlockRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.blocks.contains(block) ? block->locks : 0;
}

std::size_t GlobalLiveBlockCount() {
  BlockRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.blocks.size();
}

} // namespace win
