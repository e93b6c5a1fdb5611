#include "fennix/number_grid.h"

#include <algorithm>
#include <cmath>

#include "fennix/bubbles.h"

namespace fennix {

namespace {

// A step between lines that is more than this share off the lattice's pitch is no step of it.
constexpr double kPitchTolerance = 0.25;
// An end line whose step is off the pitch by more than this share (and at least kLeastOffStep
// pixels) is no line of the lattice either: a printed grid keeps its pitch to a pixel, while a
// write-in row close above it sits a tenth of a pitch off or more.
constexpr double kEndStepTolerance = 0.08;
constexpr double kLeastOffStep = 2.0;
// Nor is an end line a little off the pitch whose boxes are of another size than the grid's.
constexpr double kEndStepSlack = 0.04;
constexpr double kEndSizeTolerance = 0.08;

int Low(const PageRect &box, Axis axis) { return axis == Axis::Y ? box.top : box.left; }
int High(const PageRect &box, Axis axis) { return axis == Axis::Y ? box.bottom : box.right; }

double Centre(const std::vector<PageRect> &line, Axis axis) {
  double sum = 0.0;
  for (const PageRect &box : line)
    sum += (Low(box, axis) + High(box, axis)) / 2.0;
  return sum / static_cast<double>(line.size());
}

// The mean extent of a line's boxes along the axis (their height in a row).
double Extent(const std::vector<PageRect> &line, Axis axis) {
  double sum = 0.0;
  for (const PageRect &box : line)
    sum += High(box, axis) - Low(box, axis) + 1;
  return sum / static_cast<double>(line.size());
}

double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Drops lines at either end that are off the lattice: a step to their neighbour far off the
// pitch (the median step), or off it by a little and with boxes of another size. A write-in box
// above a grid, or one beside it, is no line of the grid, however close it is printed.
void TrimOffPitchEnds(std::vector<std::vector<PageRect>> &lines, Axis axis) {
  if (lines.size() < 4)
    return;
  std::vector<double> steps;
  std::vector<double> extents;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    extents.push_back(Extent(lines[i], axis));
    if (i > 0)
      steps.push_back(Centre(lines[i], axis) - Centre(lines[i - 1], axis));
  }
  const double pitch = Median(steps);
  const double extent = Median(extents);
  const auto off = [&](double step, std::size_t line) {
    const double away = std::abs(step - pitch);
    if (away > kPitchTolerance * pitch)
      return true;
    if (away > std::max(kEndStepTolerance * pitch, kLeastOffStep))
      return true;
    return away > std::max(kEndStepSlack * pitch, kLeastOffStep * 0.75) &&
           std::abs(extents[line] - extent) > std::max(kEndSizeTolerance * extent, kLeastOffStep);
  };
  std::size_t first = 0;
  std::size_t last = lines.size() - 1;
  while (last - first >= 3 && off(steps[first], first))
    ++first;
  while (last - first >= 3 && off(steps[last - 1], last))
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
