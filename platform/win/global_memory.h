// Movable global-memory blocks in the manner of GlobalAlloc: a handle names a block whose
// bytes are reached by locking it; blocks carry a lock count and their size. Every call
// checks its handle, so a stale or foreign handle fails instead of touching memory.
// UniqueHGlobal is the single owner of a block; hand a block over with release().
#pragma once

#include <cstddef>

#include <win/types.h>

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__ *;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of the size (0 allowed), or null when no memory could be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's bytes, counting one more lock; null for an unknown handle or a block of size 0.
LPVOID GlobalLock(HGLOBAL block);
// Counts one lock less; non-zero (the locks still held) while the block stays locked, 0
// when it is now unlocked or on failure.
BOOL GlobalUnlock(HGLOBAL block);
// Frees the block: null on success, the handle itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL block);
// The block's size in bytes; 0 for an unknown handle.
SIZE_T GlobalSize(HGLOBAL block);
// Resizes an unlocked block (new bytes zeroed with GMEM_ZEROINIT); the same handle on
// success, null when the block is locked, unknown or no memory could be had.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);

namespace win {

// Locks currently held on the block; 0 for an unknown handle.
int GlobalLockCount(HGLOBAL block);
// Blocks allocated and not yet freed, process-wide (for leak checks in tests).
std::size_t GlobalLiveBlockCount();

// Owns one block and frees it when destroyed.
class UniqueHGlobal {
public:
  UniqueHGlobal() = default;
  explicit UniqueHGlobal(HGLOBAL block) : block_(block) {}
  UniqueHGlobal(UniqueHGlobal &&other) noexcept : block_(other.release()) {}
  UniqueHGlobal &operator=(UniqueHGlobal &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  UniqueHGlobal(const UniqueHGlobal &) = delete;
  UniqueHGlobal &operator=(const UniqueHGlobal &) = delete;
  ~UniqueHGlobal() { reset(); }

  HGLOBAL get() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }
  // Gives the block up without freeing it; the caller becomes its owner.
  HGLOBAL release() {
    HGLOBAL block = block_;
    block_ = nullptr;
    return block;
  }
  void reset(HGLOBAL block = nullptr) {
    if (block_ != nullptr && block_ != block)
      GlobalFree(block_);
    block_ = block;
  }

private:
  HGLOBAL block_ = nullptr;
};

// Holds a lock on a block for a scope.
class GlobalLockGuard {
public:
  explicit GlobalLockGuard(HGLOBAL block) : block_(block), data_(GlobalLock(block)) {}
  ~GlobalLockGuard() {
    if (data_ != nullptr)
      GlobalUnlock(block_);
  }
  GlobalLockGuard(const GlobalLockGuard &) = delete;
  GlobalLockGuard &operator=(const GlobalLockGuard &) = delete;

  void *data() const { return data_; }
  std::size_t size() const { return GlobalSize(block_); }

private:
  HGLOBAL block_;
  void *data_;
};

} // namespace win
