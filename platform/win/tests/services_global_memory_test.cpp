/*
 * Checks the movable memory blocks behind HGLOBAL handles and their two helpers, UniqueHGlobal for
 * ownership and GlobalLockGuard for the lock. A block is allocated, locked to reach its bytes,
 * unlocked and freed, and a handle already freed must be refused. Several tests compare the count
 * of live blocks before and after, so a leak shows even when every call succeeded.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <win/global_memory.h>

using namespace win;

namespace {

// Lives until the process ends, as the client's remembered template images do.
struct HeldUntilExit {
  UniqueHGlobal block;
  // A destructor run at exit cannot report to gtest, so a failed free becomes exit code 3, which
  // the death test tells apart from 0.
  ~HeldUntilExit() {
    if (GlobalFree(block.release()) != nullptr)
      std::_Exit(3);
  }
};

} // namespace

TEST(GlobalMemory, ZeroInitialisedBlockKeepsItsSizeAndLockCount) {
  const std::size_t before = GlobalLiveBlockCount();
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLiveBlockCount(), before + 1);
  EXPECT_EQ(GlobalSize(block), 16u);

  auto *first = static_cast<unsigned char *>(GlobalLock(block));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(first, first + 16), std::vector<unsigned char>(16, 0));
  void *second = GlobalLock(block);
  EXPECT_EQ(second, first);
  EXPECT_EQ(GlobalLockCount(block), 2);
  // Returns the locks still held: two were taken, so 1 and then 0.
  EXPECT_EQ(GlobalUnlock(block), 1);
  EXPECT_EQ(GlobalUnlock(block), 0);
  EXPECT_EQ(GlobalUnlock(block), 0); // not locked any more

  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

TEST(GlobalMemory, StaleHandlesAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block); // a second free fails instead of corrupting memory
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalReAlloc(block, 4, 0), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, EmptyBlockCannotBeLockedButGrows) {
  UniqueHGlobal block(GlobalAlloc(GHND, 0));
  ASSERT_TRUE(block);
  EXPECT_EQ(GlobalLock(block.get()), nullptr);
  // A block of size 0 has a valid handle but no bytes to lock. Growing it must keep the handle,
  // since the owner still holds the old value.
  ASSERT_EQ(GlobalReAlloc(block.get(), 5, GMEM_ZEROINIT), block.get());
  GlobalLockGuard lock(block.get());
  ASSERT_NE(lock.data(), nullptr);
  EXPECT_EQ(lock.size(), 5u);
  EXPECT_EQ(std::memcmp(lock.data(), "\0\0\0\0\0", 5), 0);
}

TEST(GlobalMemory, LockedBlockIsNotResized) {
  UniqueHGlobal block(GlobalAlloc(GMEM_MOVEABLE, 4));
  // Stays locked to the end of the test; declared after the block, it unlocks before the block is
  // freed.
  GlobalLockGuard lock(block.get());
  EXPECT_EQ(GlobalReAlloc(block.get(), 4096, 0), nullptr);
  EXPECT_EQ(GlobalSize(block.get()), 4u);
}

TEST(GlobalMemory, OwnerHandsBlockOverOnce) {
  const std::size_t before = GlobalLiveBlockCount();
  HGLOBAL raw = nullptr;
  {
    UniqueHGlobal owner(GlobalAlloc(GHND, 4));
    UniqueHGlobal next(std::move(owner));
    EXPECT_FALSE(owner);
    // Gives up the handle without freeing it, so the block outlives both owners and is still
    // counted until adopt takes it.
    raw = next.release();
  }
  EXPECT_EQ(GlobalLiveBlockCount(), before + 1);
  { UniqueHGlobal adopt(raw); }
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

TEST(GlobalMemory, BlocksMoveBetweenThreads) {
  const std::size_t before = GlobalLiveBlockCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // Four threads make and free 200 blocks each, 800 in all, so a lost update in the shared
      // count would show at the end.
      for (int i = 0; i < 200; ++i) {
        UniqueHGlobal block(GlobalAlloc(GHND, 64));
        GlobalLockGuard lock(block.get());
        static_cast<char *>(lock.data())[63] = 1;
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

TEST(GlobalMemory, ABlockHeldByAnObjectMadeBeforeTheFirstBlockIsFreedAtExit) {
  // A fresh process, so that the holder is made before any block.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // This style runs the test binary anew for the death test instead of only forking. In that
  // process the holder is constructed before the first allocation, so it is destroyed after static
  // objects that the allocation creates, and its block must still be freeable then.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static HeldUntilExit holder;
        holder.block.reset(GlobalAlloc(GHND, 8));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The flag is global, so it is put back for the tests that follow.
  GTEST_FLAG_SET(death_test_style, style);
}
