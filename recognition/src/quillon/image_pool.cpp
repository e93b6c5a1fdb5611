/*
 * Hands out memory blocks for images by size class and takes them back for reuse. A request
 * becomes a size code, PoolAllocate moves a node from that class's free list to its used list, and
 * AddPoolMat wraps the block in a cv::Mat header that a PoolMatHolder owns; releasing the holder
 * moves the node back. Block sizes follow from g_nPoolBase, so the base must be above zero before
 * an image can be made. Code that needs both locks takes the root's first and the class's second;
 * a different order could deadlock.
 */
#include <quillon/image_pool.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <opencv2/core.hpp>

namespace quillon {

std::atomic<int> g_nPoolBase{0};

int RaisePoolBase(int pixels) {
  int base = g_nPoolBase.load();
  // A failed exchange reloads base, so the loop ends when this call has stored its value or
  // another thread has set one at least as large. After a success base still holds the old value,
  // hence the larger of the two is returned.
  while (pixels > base && !g_nPoolBase.compare_exchange_weak(base, pixels)) {
  }
  return std::max(base, pixels);
}

namespace {

// Blocks are plain zero-filled allocations: with fixed addresses, locking only hands out the
// block's address, so images never need re-pointing when a new block is allocated.
void *LockBlock(PoolNode &node) {
  if (!node.pLocked)
    node.pLocked = node.hBlock;
  return node.pLocked;
}

void UnlockBlock(PoolNode &node) { node.pLocked = nullptr; }

PoolNode *PoolBlockAlloc(int code) {
  const long long size = PoolBlockSize(code, g_nPoolBase.load());
  if (size <= 0)
    return nullptr;
  // Only a new block is zeroed; one taken again from the free list still holds the bytes last
  // written to it.
  void *block = std::calloc(static_cast<std::size_t>(size), 1);
  if (!block)
    return nullptr;
  return new PoolNode{block, nullptr, static_cast<std::size_t>(size)};
}

void DestroyNode(PoolNode *node) {
  UnlockBlock(*node);
  std::free(node->hBlock);
  delete node;
}

// Chooses by the image's bytes as a share of the base. With a base of 1,000,000 a 200 x 200 grey
// image has a share of 0.04 and gets the 50,000-byte class; 300 x 300 has 0.09 and gets the
// 100,000-byte class. From 0.2 up the bytes-per-pixel class serves.
int FittedCode(int rows, int cols, int type) {
  const int bpp = BytesPerPixel(type);
  const int base = g_nPoolBase.load();
  if (bpp < 0 || base <= 0)
    return -1;
  const double r = static_cast<double>(rows) * bpp * cols / base;
  if (r < 0.05)
    return kPoolClass20;
  if (r < 1.0 / 15)
    return kPoolClass15;
  if (r < 0.1)
    return kPoolClass10;
  if (r < 0.2)
    return kPoolClass5;
  return bpp;
}

} // namespace

// Frees used blocks as well as free ones, so no pool image may be touched after this. The class
// pools are destroyed with the root's map.
ImagePool::~ImagePool() {
  for (PoolNode *node : lsFree)
    DestroyNode(node);
  for (PoolNode *node : lsUsed)
    DestroyNode(node);
}

ImagePool &GetImagePool() {
  static ImagePool root;
  return root;
}

long long PoolBlockSize(int code, int base) {
  switch (code) {
  case kPoolClass20:
    return base / 20;
  case kPoolClass15:
    return base / 15;
  case kPoolClass10:
    return base / 10;
  case kPoolClass5:
    return base / 5;
  default:
    // Widened before multiplying: 24 bytes a pixel with a base of 100,000,000 is more than an int
    // holds.
    return code > 0 ? static_cast<long long>(code) * base : -1;
  }
}

int BytesPerPixel(int type) {
  switch (type) {
  case CV_8UC1:
    return 1;
  case CV_32SC1:
  case CV_32FC1:
  case CV_8UC4:
    return 4;
  case CV_64FC1:
    return 8;
  case CV_8UC3:
    return 3;
  case CV_32FC3:
    return 12;
  case CV_64FC3:
    return 24;
  default:
    return -1;
  }
}

PoolNode *PoolAllocate(int code) {
  ImagePool &root = GetImagePool();
  std::lock_guard rootLock(root.mutex);
  auto &child = root.mapChildren[code];
  if (!child)
    child = std::make_unique<ImagePool>(code);
  std::lock_guard childLock(child->mutex);
  // After the base grew, blocks made under the old base are too small for the class.
  const long long size = PoolBlockSize(code, g_nPoolBase.load());
  auto fits = [size](const PoolNode *node) { return static_cast<long long>(node->nSize) >= size; };
  auto it = std::find_if(child->lsFree.begin(), child->lsFree.end(), fits);
  // The class grows only when no free block is large enough. The list is searched again afterwards
  // because undersized nodes may still stand before the new one.
  if (it == child->lsFree.end()) {
    for (int i = 0; i < root.nGrowBy; ++i) {
      if (PoolNode *node = PoolBlockAlloc(code))
        child->lsFree.push_back(node);
    }
    it = std::find_if(child->lsFree.begin(), child->lsFree.end(), fits);
    if (it == child->lsFree.end())
      return nullptr;
  }
  PoolNode *node = *it;
  child->lsFree.erase(it);
  child->lsUsed.push_back(node);
  return node;
}

void PoolFreeNode(int code, PoolNode *node) {
  if (!node)
    return;
  ImagePool &root = GetImagePool();
  std::lock_guard rootLock(root.mutex);
  // Looked up with find, so that an unknown code does not create a class.
  auto it = root.mapChildren.find(code);
  if (it == root.mapChildren.end())
    return;
  ImagePool &child = *it->second;
  std::lock_guard childLock(child.mutex);
  auto used = std::find(child.lsUsed.begin(), child.lsUsed.end(), node);
  if (used == child.lsUsed.end())
    return; // not taken from this class: never hand one block out twice
  child.lsUsed.erase(used);
  child.lsFree.push_back(node);
  UnlockBlock(*node);
}

namespace {

// Holding the root lock throughout keeps nodes from moving between lists while they are counted,
// since taking and giving back need it too.
template <typename Sum> long long SumPools(Sum sum) {
  ImagePool &root = GetImagePool();
  std::lock_guard rootLock(root.mutex);
  long long total = sum(root);
  for (auto &[code, child] : root.mapChildren) {
    std::lock_guard childLock(child->mutex);
    total += sum(*child);
  }
  return total;
}

} // namespace

long long PoolTotalBytes() {
  return SumPools([](const ImagePool &pool) {
    long long bytes = 0;
    for (const PoolNode *node : pool.lsFree)
      bytes += static_cast<long long>(node->nSize);
    for (const PoolNode *node : pool.lsUsed)
      bytes += static_cast<long long>(node->nSize);
    return bytes;
  });
}

int PoolUsedNodes() {
  return static_cast<int>(
      SumPools([](const ImagePool &pool) { return static_cast<long long>(pool.lsUsed.size()); }));
}

int PoolValidNodes() {
  return static_cast<int>(
      SumPools([](const ImagePool &pool) { return static_cast<long long>(pool.lsFree.size()); }));
}

PoolMatHolder::~PoolMatHolder() {
  if (!m_bReleased)
    ReturnAll();
}

PoolMatHolder::PoolMatHolder(PoolMatHolder &&other) noexcept
    : m_vecImages(std::move(other.m_vecImages)), m_bReleased(other.m_bReleased) {
  // Both holders would give back the same nodes if entries stayed here. The released flag is left
  // as it was, so an unreleased source can take images again.
  other.m_vecImages.clear();
}

PoolMatHolder &PoolMatHolder::operator=(PoolMatHolder &&other) noexcept {
  if (this != &other) {
    // The holder's own images go back first; overwriting the entries would delete the headers but
    // leave their nodes on the used lists.
    if (!m_bReleased)
      ReturnAll();
    m_vecImages = std::move(other.m_vecImages);
    m_bReleased = other.m_bReleased;
    other.m_vecImages.clear();
  }
  return *this;
}

void PoolMatHolder::Release() {
  if (m_bReleased)
    return;
  m_bReleased = true;
  ReturnAll();
}

void PoolMatHolder::ReturnAll() {
  // The headers never own pool memory (they wrap it), so deleting them frees no block.
  for (PoolImage &entry : m_vecImages)
    PoolFreeNode(entry.nCode, entry.pNode);
  m_vecImages.clear();
}

cv::Mat *AddPoolMat(PoolMatHolder &holder, int code, int rows, int cols, int type) {
  const int bpp = BytesPerPixel(type);
  if (bpp < 0 || code < 0 || holder.m_bReleased || rows <= 0 || cols <= 0)
    return nullptr;
  // Computed in 64 bits and checked before a node is taken. With a base of 1,000,000 a 1000 x 1000
  // CV_32FC1 image needs 4,000,000 bytes and just fits class 4.
  const long long bytes = static_cast<long long>(rows) * cols * bpp;
  if (bytes > PoolBlockSize(code, g_nPoolBase.load()))
    return nullptr;
  // Everything that can throw happens before the node is taken, so a failure leaves the holder
  // as it was and no block is lost.
  holder.m_vecImages.reserve(holder.m_vecImages.size() + 1);
  auto header = std::make_unique<cv::Mat>();
  PoolNode *node = PoolAllocate(code);
  if (!node)
    return nullptr;
  if (static_cast<long long>(node->nSize) < bytes) {
    // A block made under a smaller base: never build an image past its end.
    PoolFreeNode(code, node);
    return nullptr;
  }
  // A header over outside memory allocates nothing and cannot fail.
  *header = cv::Mat(rows, cols, type, LockBlock(*node));
  cv::Mat *image = header.get();
  holder.m_vecImages.push_back({node, std::move(header), code});
  return image;
}

cv::Mat *MakePoolMat(PoolMatHolder &holder, int rows, int cols, int type) {
  return AddPoolMat(holder, BytesPerPixel(type), rows, cols, type);
}

cv::Mat *MakeFittedPoolMat(PoolMatHolder &holder, int rows, int cols, int type) {
  return AddPoolMat(holder, FittedCode(rows, cols, type), rows, cols, type);
}

bool SwapPoolImages(PoolMatHolder &holderA, cv::Mat *&a, PoolMatHolder &holderB, cv::Mat *&b) {
  if (holderA.m_bReleased || holderB.m_bReleased)
    return false;
  auto &imagesA = holderA.m_vecImages;
  auto &imagesB = holderB.m_vecImages;
  const auto holds = [](cv::Mat *image) {
    return [image](const auto &entry) { return entry.pImage.get() == image; };
  };
  auto itA = std::find_if(imagesA.begin(), imagesA.end(), holds(a));
  auto itB = std::find_if(imagesB.begin(), imagesB.end(), holds(b));
  if (itA == imagesA.end() || itB == imagesB.end())
    return false;
  // Node, header and code move as one entry, so each block still returns to the class it came
  // from. The headers keep their addresses; a ends up pointing to the header that b named before,
  // and b to a's.
  std::swap(*itA, *itB);
  a = itA->pImage.get();
  b = itB->pImage.get();
  return true;
}

} // namespace quillon
