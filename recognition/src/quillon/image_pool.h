// Process-wide pool of image memory blocks, sorted by size class. Blocks are never given
// back to the system while the process runs; an image's block returns to its class's free
// list when the holder that owns the image is released.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillon {

// Pool base in pixels: 0 until the first template set-up; every block size derives from it.
extern std::atomic<int> g_nPoolBase;

// Set-up raises the base to at least pixels and never lowers it: other recognizers may hold
// images and accept pages under the base in force. Returns the base now in force.
int RaisePoolBase(int pixels);

// Size codes of the fractional classes (a twentieth, fifteenth, tenth and fifth of the base).
// Any other code n is a bytes-per-pixel class of n x base bytes.
constexpr int kPoolClass20 = 123456;
constexpr int kPoolClass15 = 123457;
constexpr int kPoolClass10 = 123458;
constexpr int kPoolClass5 = 123459;

struct PoolNode {
  void *hBlock = nullptr;  // the allocation
  void *pLocked = nullptr; // address while locked, null while unlocked
  std::size_t nSize = 0;
};

struct ImagePool {
  int nGrowBy = 1;
  std::deque<PoolNode *> lsFree;
  std::deque<PoolNode *> lsUsed;
  std::unordered_map<int, std::unique_ptr<ImagePool>> mapChildren; // root only
  int nCode = -1;
  std::mutex mutex;

  ImagePool() = default;
  explicit ImagePool(int code) : nCode(code) {}
  ImagePool(const ImagePool &) = delete;
  ImagePool &operator=(const ImagePool &) = delete;
  ~ImagePool();
};

ImagePool &GetImagePool();

// Block size in bytes of a size code for a given base; -1 for a code without a size.
long long PoolBlockSize(int code, int base);

// Bytes per pixel of an OpenCV type code, -1 for types the pool does not serve.
int BytesPerPixel(int type);

// Takes a free node of the class that is as large as the class's blocks under the current base
// (allocating one when there is none); null when the block cannot be allocated. Nodes made under
// a smaller base stay free.
PoolNode *PoolAllocate(int code);
// Gives a node back to its class; null is ignored.
void PoolFreeNode(int code, PoolNode *node);

long long PoolTotalBytes();
int PoolUsedNodes();
int PoolValidNodes();

// Owner of pool-backed images. The i-th image lies in the i-th node's block.
class PoolMatHolder {
public:
  PoolMatHolder() = default;
  ~PoolMatHolder();
  PoolMatHolder(const PoolMatHolder &) = delete;
  PoolMatHolder &operator=(const PoolMatHolder &) = delete;
  // Moving hands every image over; the images keep their addresses.
  PoolMatHolder(PoolMatHolder &&other) noexcept;
  PoolMatHolder &operator=(PoolMatHolder &&other) noexcept;

  // Gives every node back and deletes every image. A released holder takes no further images.
  void Release();
  bool IsReleased() const { return m_bReleased; }
  std::size_t ImageCount() const { return m_vecImages.size(); }

private:
  friend cv::Mat *AddPoolMat(PoolMatHolder &, int code, int rows, int cols, int type);
  friend bool SwapPoolImages(PoolMatHolder &, cv::Mat *&, PoolMatHolder &, cv::Mat *&);
  void ReturnAll();

  // One image: the header over its node's block and the size class the node came from.
  struct PoolImage {
    PoolNode *pNode = nullptr;
    std::unique_ptr<cv::Mat> pImage;
    int nCode = -1;
  };
  std::vector<PoolImage> m_vecImages;
  bool m_bReleased = false;
};

// An image of rows x cols of the type over a block of its bytes-per-pixel class. Null for an
// unsupported type, a released holder, an image that does not fit the block, or no memory.
cv::Mat *MakePoolMat(PoolMatHolder &holder, int rows, int cols, int type);
// The same over the smallest class that holds the image.
cv::Mat *MakeFittedPoolMat(PoolMatHolder &holder, int rows, int cols, int type);

// Exchanges the owners of a (held by A) and b (held by B), and the caller's two pointers.
// Nothing changes when either image is not held by its holder. True when swapped.
bool SwapPoolImages(PoolMatHolder &holderA, cv::Mat *&a, PoolMatHolder &holderB, cv::Mat *&b);

} // namespace quillon
