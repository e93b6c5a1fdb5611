#include "fennix/number_grid.h"

#include <algorithm>
#include <cmath>

#include "fennix/bubbles.h"

namespace fennix {

namespace {

// An end line whose centre lies more than this share of the pitch (and at least
// kLeastOffLattice pixels) off the lattice of the lines between is no line of it: a printed
// grid keeps its lattice to rounding (its lines' centres within 2 % of the pitch at 150 dpi,
// 0.75 px at 80), while a write-in row printed close above it sits 4 % off or more.
constexpr double kEndOffLattice = 0.06;
constexpr double kLeastOffLattice = 1.25;
// Nor is an end line slightly off the lattice whose boxes are of another size than the grid's
// (a write-in box a tenth larger than a cell): a grid's cells differ by a pixel at most.
constexpr double kEndSlightlyOff = 0.025;
constexpr double kLeastSlightlyOff = 0.5;
constexpr double kEndSizeTolerance = 0.075;
constexpr double kLeastSizeDifference = 1.5;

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

// Where the lines first..last (inclusive) put the centre of line `at` on their lattice: a line
// fitted to their centres by least squares.
double LatticeCentre(const std::vector<double> &centres, std::size_t first, std::size_t last,
                     std::size_t at) {
  const double count = static_cast<double>(last - first + 1);
  double meanIndex = 0.0;
  double meanCentre = 0.0;
  for (std::size_t i = first; i <= last; ++i) {
    meanIndex += static_cast<double>(i) / count;
    meanCentre += centres[i] / count;
  }
  double covariance = 0.0;
  double variance = 0.0;
  for (std::size_t i = first; i <= last; ++i) {
    covariance += (static_cast<double>(i) - meanIndex) * (centres[i] - meanCentre);
    variance += (static_cast<double>(i) - meanIndex) * (static_cast<double>(i) - meanIndex);
  }
  const double pitch = covariance / variance;
  return meanCentre + pitch * (static_cast<double>(at) - meanIndex);
}

// Drops lines at either end that are off the lattice of the lines between them: a centre far
// off it, or off it by a little with boxes of another size. A write-in box above a grid, or one
// beside it, is no line of the grid, however close it is printed.
void TrimOffPitchEnds(std::vector<std::vector<PageRect>> &lines, Axis axis) {
  if (lines.size() < 4)
    return;
  std::vector<double> centres;
  std::vector<double> extents;
  std::vector<double> steps;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    centres.push_back(Centre(lines[i], axis));
    extents.push_back(Extent(lines[i], axis));
    if (i > 0)
      steps.push_back(centres[i] - centres[i - 1]);
  }
  const double pitch = Median(steps);
  const double extent = Median(extents);
  // Whether line `end` is off the lattice of the lines first..last.
  const auto off = [&](std::size_t end, std::size_t first, std::size_t last) {
    const double away = std::abs(centres[end] - LatticeCentre(centres, first, last, end));
    if (away > std::max(kEndOffLattice * pitch, kLeastOffLattice))
      return true;
    return away > std::max(kEndSlightlyOff * pitch, kLeastSlightlyOff) &&
           std::abs(extents[end] - extent) >
               std::max(kEndSizeTolerance * extent, kLeastSizeDifference);
  };
  std::size_t first = 0;
  std::size_t last = lines.size() - 1;
  while (last - first >= 3 && off(first, first + 1, last - 1))
    ++first;
  while (last - first >= 3 && off(last, first + 1, last - 1))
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
