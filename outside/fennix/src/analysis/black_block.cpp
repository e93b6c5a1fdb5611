/*
 * Picks the one dominant printed box in the given rect. Nested boxes are dropped first, then the
 * survivors compete by area; several left over give a result of -2 instead of a guess.
 */
#include "fennix/black_block.h"

#include <algorithm>

#include "fennix/printed_boxes.h"

namespace fennix {

std::vector<PageRect> FindComparableBlocks(const cv::Mat &grey, const PageRect &rect,
                                           const ClusterGaps &gaps) {
  std::vector<PrintedBox> boxes = FindPrintedBoxes(grey, rect, gaps);
  DropNestedBoxes(boxes);
  long long largest = 0;
  for (const PrintedBox &box : boxes)
    largest = std::max(largest, box.Area());
  std::vector<PageRect> blocks;
  // Half the largest area is enough to compete: beside 1000, a box of 500 stays and one of 499
  // goes.
  for (const PrintedBox &box : boxes)
    if (box.Area() * 2 >= largest)
      blocks.push_back(box.rect);
  std::sort(blocks.begin(), blocks.end(), [](const PageRect &a, const PageRect &b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  return blocks;
}

BlackBlock FindBlackBlock(const cv::Mat &grey, const PageRect &rect, const ClusterGaps &gaps) {
  const std::vector<PageRect> blocks = FindComparableBlocks(grey, rect, gaps);
  if (blocks.empty())
    return {};
  if (blocks.size() > 1)
    return {-2, {}};
  return {1, blocks.front()};
}

} // namespace fennix
