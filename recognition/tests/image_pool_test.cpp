/*
 * Exercises the pool that lends memory blocks to cv::Mat images: choice of block size, refusals,
 * reuse, change of owner and use from several threads. MakeFittedPoolMat gives out an image that
 * belongs to the holder passed in, and the block goes back to the pool when the holder is released
 * or destroyed. The byte and node counters cover the whole pool, and blocks from earlier tests
 * stay in it. The tests therefore compare counters with values read just before, not with fixed
 * numbers.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <quillon/image_pool.h>

using namespace quillon;

namespace {

constexpr int kBase = 23400000;

class ImagePoolTest : public ::testing::Test {
protected:
  void SetUp() override { g_nPoolBase = kBase; }
};

struct ClassCase {
  int rows, cols, type;
  int code;
  long long blockBytes;
};

TEST_F(ImagePoolTest, FittedImagesTakeTheSmallestClassThatHoldsThem) {
  // The fractional classes hold the base divided by 20, 15, 10 or 5. An image of 1200 x 1200 needs
  // 1440000 bytes, too many for 23400000 / 20 = 1170000, so it takes 23400000 / 15 = 1560000. The
  // last two cases use a class of whole bytes per pixel, 4 or 3 times the base.
  const ClassCase cases[] = {
      {1000, 1000, CV_8UC1, kPoolClass20, 1170000}, {1200, 1200, CV_8UC1, kPoolClass15, 1560000},
      {1500, 1500, CV_8UC1, kPoolClass10, 2340000}, {2000, 1500, CV_8UC1, kPoolClass5, 4680000},
      {3000, 4000, CV_8UC4, 4, 93600000},           {3000, 4000, CV_8UC3, 3, 70200000},
  };
  for (const ClassCase &c : cases) {
    EXPECT_EQ(PoolBlockSize(c.code, kBase), c.blockBytes);
    const long long before = PoolTotalBytes();
    const int freeBefore = PoolValidNodes();
    PoolMatHolder holder;
    cv::Mat *image = MakeFittedPoolMat(holder, c.rows, c.cols, c.type);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->rows, c.rows);
    EXPECT_EQ(image->cols, c.cols);
    EXPECT_EQ(image->type(), c.type);
    // Either a free block of the class was reused, or exactly one block of its size was made.
    const long long grown = PoolTotalBytes() - before;
    EXPECT_TRUE(grown == 0 ? PoolValidNodes() == freeBefore - 1 : grown == c.blockBytes)
        << c.rows << "x" << c.cols;
  }
}

TEST_F(ImagePoolTest, BytesPerPixelTable) {
  const std::pair<int, int> table[] = {{CV_8UC1, 1},   {CV_32SC1, 4},  {CV_32FC1, 4},
                                       {CV_8UC4, 4},   {CV_64FC1, 8},  {CV_8UC3, 3},
                                       {CV_32FC3, 12}, {CV_64FC3, 24}, {CV_16UC1, -1}};
  for (auto [type, bytes] : table)
    EXPECT_EQ(BytesPerPixel(type), bytes) << type;
}

TEST_F(ImagePoolTest, RefusesWhatTheBlockCannotHold) {
  PoolMatHolder holder;
  EXPECT_EQ(MakePoolMat(holder, 10, 10, CV_16UC1), nullptr);
  EXPECT_EQ(MakeFittedPoolMat(holder, 10, 10, CV_16UC1), nullptr);
  // More pixels than the base in a bytes-per-pixel class would run past the block.
  EXPECT_EQ(MakePoolMat(holder, 5000, 5000, CV_8UC1), nullptr);
  // A refused request must not leave an entry in the holder. The 5000 x 5000 request asks for
  // 25000000 pixels against a base of 23400000.
  EXPECT_EQ(holder.ImageCount(), 0u);
}

TEST_F(ImagePoolTest, ReleasedBlocksAreReusedWithoutNewAllocation) {
  constexpr int n = 3;
  {
    // Makes sure that three free blocks exist. The inner scope has to end before the counters are
    // read, since only then are the blocks back in the pool.
    PoolMatHolder warm;
    for (int i = 0; i < n; ++i)
      ASSERT_NE(MakeFittedPoolMat(warm, 100, 100, CV_8UC1), nullptr);
  }
  const long long bytes = PoolTotalBytes();
  const int used = PoolUsedNodes();
  const int valid = PoolValidNodes();
  PoolMatHolder holder;
  for (int i = 0; i < n; ++i) {
    cv::Mat *image = MakeFittedPoolMat(holder, 100, 100, CV_8UC1);
    ASSERT_NE(image, nullptr);
    image->setTo(cv::Scalar(7)); // the memory is really usable
  }
  EXPECT_EQ(PoolTotalBytes(), bytes);
  EXPECT_EQ(PoolUsedNodes(), used + n);
  EXPECT_EQ(PoolValidNodes(), valid - n);
  holder.Release();
  EXPECT_EQ(PoolUsedNodes(), used);
  EXPECT_EQ(PoolValidNodes(), valid);
  EXPECT_EQ(MakeFittedPoolMat(holder, 10, 10, CV_8UC1), nullptr) << "released holders take none";
}

TEST_F(ImagePoolTest, ReleaseThenDestroyReturnsEachNodeOnce) {
  const int used = PoolUsedNodes();
  const int valid = PoolValidNodes();
  {
    PoolMatHolder holder;
    ASSERT_NE(MakeFittedPoolMat(holder, 50, 50, CV_8UC1), nullptr);
    ASSERT_NE(MakeFittedPoolMat(holder, 60, 60, CV_8UC1), nullptr);
    holder.Release();
  }
  // If the destructor gave back the nodes that Release had already returned, the count would fall
  // below its starting value. The free count may have grown, as the blocks may have been newly
  // made here.
  EXPECT_EQ(PoolUsedNodes(), used);
  EXPECT_GE(PoolValidNodes(), valid);
}

TEST_F(ImagePoolTest, SwapExchangesOwnersOrChangesNothing) {
  PoolMatHolder keeper;
  PoolMatHolder scratch;
  cv::Mat *old = MakeFittedPoolMat(keeper, 40, 40, CV_8UC1);
  cv::Mat *fresh = MakeFittedPoolMat(scratch, 40, 40, CV_8UC1);
  ASSERT_TRUE(old && fresh);
  fresh->setTo(cv::Scalar(200));

  PoolMatHolder other;
  cv::Mat *stranger = MakeFittedPoolMat(other, 40, 40, CV_8UC1);
  cv::Mat *a = old;
  cv::Mat *b = stranger;
  // A swap needs each image to be held by the holder named beside it. When it fails, neither
  // pointer may change.
  EXPECT_FALSE(SwapPoolImages(keeper, a, scratch, b)) << "scratch does not hold stranger";
  EXPECT_EQ(a, old);
  EXPECT_EQ(b, stranger);

  a = old;
  b = fresh;
  // Swaps the pointers and the owners together, so keeper then owns fresh and scratch owns old; no
  // pixels need copying, as the addresses show.
  ASSERT_TRUE(SwapPoolImages(keeper, a, scratch, b));
  EXPECT_EQ(a, fresh);
  EXPECT_EQ(b, old);
  const int used = PoolUsedNodes();
  scratch.Release(); // gives back the old image's block
  EXPECT_EQ(PoolUsedNodes(), used - 1);
  EXPECT_EQ(a->at<unsigned char>(0, 0), 200) << "the swapped-in image stays usable";
}

TEST_F(ImagePoolTest, MovedHolderKeepsItsImages) {
  PoolMatHolder first;
  cv::Mat *image = MakeFittedPoolMat(first, 30, 30, CV_8UC1);
  const int used = PoolUsedNodes();
  {
    // The image pointer taken before the move stays valid, but only until second is destroyed,
    // which returns the block although first is still alive.
    PoolMatHolder second(std::move(first));
    EXPECT_EQ(second.ImageCount(), 1u);
    EXPECT_EQ(first.ImageCount(), 0u);
    image->setTo(cv::Scalar(1));
  }
  EXPECT_EQ(PoolUsedNodes(), used - 1);
}

// Run under ThreadSanitizer (SANITIZE=thread) to check the pool's locking.
TEST_F(ImagePoolTest, ManyThreadsTakeAndReturnBlocks) {
  constexpr int threads = 6;
  constexpr int rounds = 200;
  const int used = PoolUsedNodes();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    workers.emplace_back([t] {
      for (int r = 0; r < rounds; ++r) {
        PoolMatHolder holder;
        cv::Mat *a = MakeFittedPoolMat(holder, 64 + t, 64, CV_8UC1);
        cv::Mat *b = MakeFittedPoolMat(holder, 900, 900, CV_8UC1);
        ASSERT_TRUE(a && b);
        // Each thread writes its own number and reads it back, so a block lent to two threads at
        // once can show up as a foreign value.
        a->setTo(cv::Scalar(t));
        b->setTo(cv::Scalar(r & 0xff));
        ASSERT_EQ(a->at<unsigned char>(3, 3), t);
        if (r % 50 == 0)
          (void)PoolTotalBytes();
      }
    });
  }
  for (std::thread &worker : workers)
    worker.join();
  // Read only after all threads are joined, when every holder has returned its blocks.
  EXPECT_EQ(PoolUsedNodes(), used);
}

} // namespace
