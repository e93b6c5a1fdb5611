#include "fennix/number_grid.h"

#include "fennix/bubbles.h"

namespace fennix {

std::vector<std::vector<PageRect>> FindNumberGrid(const cv::Mat &grey, const PageRect &rect,
                                                  const ClusterGaps &gaps,
                                                  const BlockSizeFilter &sizes) {
  const std::vector<PageRect> cells = FindBubbles(grey, rect, gaps, sizes);
  if (cells.empty())
    return {};
  return LinesAcross(AlignedLattice(cells, grey), Axis::X);
}

} // namespace fennix
