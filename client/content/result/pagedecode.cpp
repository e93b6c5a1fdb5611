#include <content/result/pagedecode.h>

#include <future>
#include <system_error>
#include <vector>

void DecodePageBlocks(HGLOBAL *blocks, SharedBitmap *pages, int count, bool bTakeOwnership) {
  const BOOL handOver = bTakeOwnership ? TRUE : FALSE;
  // The decodes wait on nothing, so waiting for them here cannot deadlock.
  std::vector<std::future<void>> others;
  for (int i = 1; i < count; ++i) {
    if (!blocks[i])
      continue;
    try {
      others.push_back(std::async(
          std::launch::async, [&, i] { LoadBitmapFromHGlobal(pages[i], &blocks[i], handOver); }));
    } catch (const std::system_error &) {
      // No thread to be had: decoded below on this one.
    }
  }
  if (count > 0 && blocks[0])
    LoadBitmapFromHGlobal(pages[0], &blocks[0], handOver);
  for (std::future<void> &other : others)
    other.wait();
  for (int i = 1; i < count; ++i)
    if (blocks[i] && !pages[i])
      LoadBitmapFromHGlobal(pages[i], &blocks[i], handOver);
}
