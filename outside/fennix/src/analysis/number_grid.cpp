#include "fennix/number_grid.h"

#include "fennix/bubbles.h"

namespace fennix {

std::vector<std::vector<PageRect>> FindNumberGrid(const cv::Mat &grey, const PageRect &rect,
                                                  const ClusterGaps &gaps,
                                                  const BlockSizeFilter &sizes) {
  const std::vector<PageRect> cells = FindBubbles(grey, rect, gaps, sizes);
  if (cells.empty())
    return {};
  auto rows = LinesAcross(cells, Axis::Y);
  AlignToLines(rows);
  std::vector<PageRect> aligned;
  for (const auto &row : rows)
    aligned.insert(aligned.end(), row.begin(), row.end());
  return LinesAcross(aligned, Axis::X);
}

} // namespace fennix
