#include "fennix/black_block.h"

#include <algorithm>

#include "fennix/printed_boxes.h"

namespace fennix {

BlackBlock FindBlackBlock(const cv::Mat &grey, const PageRect &rect, const ClusterGaps &gaps) {
  std::vector<PrintedBox> boxes = FindPrintedBoxes(grey, rect, gaps);
  DropNestedBoxes(boxes);
  if (boxes.empty())
    return {};
  const auto largest = std::max_element(
      boxes.begin(), boxes.end(), [](const auto &a, const auto &b) { return a.Area() < b.Area(); });
  const auto comparable = std::count_if(boxes.begin(), boxes.end(), [&](const PrintedBox &box) {
    return box.Area() * 2 >= largest->Area();
  });
  if (comparable > 1)
    return {-2, {}};
  return {1, largest->rect};
}

} // namespace fennix
