#include "fennix/number_grid.h"

#include <algorithm>
#include <cmath>

#include "fennix/bubbles.h"

namespace fennix {

namespace {

// A step between lines that is more than this share off the lattice's pitch is no step of it.
constexpr double kPitchTolerance = 0.25;

double Centre(const std::vector<PageRect> &line, Axis axis) {
  double sum = 0.0;
  for (const PageRect &box : line)
    sum += axis == Axis::Y ? (box.top + box.bottom) / 2.0 : (box.left + box.right) / 2.0;
  return sum / static_cast<double>(line.size());
}

// Drops lines at either end whose step to their neighbour is off the lattice's pitch (the
// median step): a write-in box above a grid, or one beside it, is no line of the grid.
void TrimOffPitchEnds(std::vector<std::vector<PageRect>> &lines, Axis axis) {
  if (lines.size() < 4)
    return;
  std::vector<double> steps;
  for (std::size_t i = 1; i < lines.size(); ++i)
    steps.push_back(Centre(lines[i], axis) - Centre(lines[i - 1], axis));
  std::vector<double> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                   sorted.end());
  const double pitch = sorted[sorted.size() / 2];
  const auto off = [&](double step) { return std::abs(step - pitch) > kPitchTolerance * pitch; };
  std::size_t first = 0;
  std::size_t last = lines.size() - 1;
  while (last - first >= 3 && off(steps[first]))
    ++first;
  while (last - first >= 3 && off(steps[last - 1]))
    --last;
  lines = {lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(last) + 1};
}

std::vector<PageRect> Flatten(const std::vector<std::vector<PageRect>> &lines) {
  std::vector<PageRect> boxes;
  for (const auto &line : lines)
    boxes.insert(boxes.end(), line.begin(), line.end());
  return boxes;
}

// The cells that lie on the grid's lattice: rows and columns at its pitch, and columns holding
// at least half as many cells as the fullest one.
std::vector<PageRect> OnLattice(const std::vector<PageRect> &cells) {
  auto rows = LinesAcross(cells, Axis::Y);
  TrimOffPitchEnds(rows, Axis::Y);
  auto columns = LinesAcross(Flatten(rows), Axis::X);
  TrimOffPitchEnds(columns, Axis::X);
  std::size_t fullest = 0;
  for (const auto &column : columns)
    fullest = std::max(fullest, column.size());
  std::erase_if(columns, [&](const auto &column) { return column.size() * 2 < fullest; });
  return Flatten(columns);
}

} // namespace

std::vector<std::vector<PageRect>> FindNumberGrid(const cv::Mat &grey, const PageRect &rect,
                                                  const ClusterGaps &gaps,
                                                  const BlockSizeFilter &sizes) {
  const std::vector<PageRect> cells = OnLattice(FindBubbles(grey, rect, gaps, sizes));
  if (cells.empty())
    return {};
  return LinesAcross(AlignedLattice(cells, grey), Axis::X);
}

} // namespace fennix
