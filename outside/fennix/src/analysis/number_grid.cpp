#include "fennix/number_grid.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "fennix/bubbles.h"
#include "fennix/ink.h"
#include "rect_index.h"

namespace fennix {

namespace {

// An end line whose centre lies more than this share of the pitch (and at least
// kLeastOffLattice pixels) off the lattice of the lines between is no line of it: a printed
// grid keeps its lattice to rounding (its lines' centres within 2 % of the pitch at 150 dpi,
// 0.75 px at 80), while a write-in row printed close above it sits 4 % off or more.
constexpr double kEndOffLattice = 0.06;
constexpr double kLeastOffLattice = 1.25;
// Nor is an end row whose boxes are of another size than the grid's (a write-in box a tenth
// larger than a cell), however close to the lattice it is printed: a grid's cells differ by a
// pixel at most. An end column of another width is no column of it where it is off the pitch
// by a little as well.
constexpr double kEndSlightlyOff = 0.025;
constexpr double kLeastSlightlyOff = 0.5;
constexpr double kEndSizeTolerance = 0.075;
constexpr double kLeastSizeDifference = 1.5;

// A grid turned so little that its rows and columns keep within this many pixels of straight
// over its extent is read as printed straight: its boxes aligned to their rows and columns.
constexpr double kStraightWithin = 1.0;
// A column of fewer boxes is no printed column the grid could have left out (a stray box).
constexpr std::size_t kLeastPrintedColumn = 3;

// A box and its centre in the grid's own frame: u along its rows, v down its columns (the
// page's axes turned by the grid's skew).
struct Cell {
  PageRect rect;
  double u = 0.0;
  double v = 0.0;
};
using Line = std::vector<Cell>;

double At(const Cell &cell, Axis axis) { return axis == Axis::Y ? cell.v : cell.u; }
double SizeOf(const Cell &cell, Axis axis) {
  return axis == Axis::Y ? cell.rect.Height() : cell.rect.Width();
}
Axis Other(Axis axis) { return axis == Axis::X ? Axis::Y : Axis::X; }

double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double Centre(const Line &line, Axis axis) {
  double sum = 0.0;
  for (const Cell &cell : line)
    sum += At(cell, axis);
  return sum / static_cast<double>(line.size());
}

// The mean extent of a line's boxes along the axis (their height in a row).
double Extent(const Line &line, Axis axis) {
  double sum = 0.0;
  for (const Cell &cell : line)
    sum += SizeOf(cell, axis);
  return sum / static_cast<double>(line.size());
}

Line Flatten(const std::vector<Line> &lines) {
  Line cells;
  for (const Line &line : lines)
    cells.insert(cells.end(), line.begin(), line.end());
  return cells;
}

std::vector<PageRect> RectsOf(const Line &line) {
  std::vector<PageRect> rects;
  for (const Cell &cell : line)
    rects.push_back(cell.rect);
  return rects;
}

PageRect Around(const Line &line) {
  PageRect around = line.front().rect;
  for (const Cell &cell : line)
    around = {std::min(around.left, cell.rect.left), std::min(around.top, cell.rect.top),
              std::max(around.right, cell.rect.right), std::max(around.bottom, cell.rect.bottom)};
  return around;
}

// The boxes with their centres turned by -skew, so that the grid's rows run along u.
Line Turned(const std::vector<PageRect> &boxes, double skew) {
  const double c = std::cos(skew);
  const double s = std::sin(skew);
  Line cells;
  for (const PageRect &box : boxes) {
    const double x = (box.left + box.right) / 2.0;
    const double y = (box.top + box.bottom) / 2.0;
    cells.push_back({box, x * c + y * s, y * c - x * s});
  }
  return cells;
}

// The cells in lines across the axis (rows for Axis::Y): those within half a median box of the
// line's first, each line in order along the other axis; lines in ascending order.
std::vector<Line> LinesAcross(Line cells, Axis axis) {
  if (cells.empty())
    return {};
  std::vector<double> sizes;
  for (const Cell &cell : cells)
    sizes.push_back(SizeOf(cell, axis));
  const double tolerance = Median(sizes) / 2.0;
  std::sort(cells.begin(), cells.end(),
            [&](const Cell &a, const Cell &b) { return At(a, axis) < At(b, axis); });
  std::vector<Line> lines;
  double lineCentre = 0.0;
  for (const Cell &cell : cells) {
    if (lines.empty() || At(cell, axis) - lineCentre > tolerance) {
      lines.emplace_back();
      lineCentre = At(cell, axis);
    }
    lines.back().push_back(cell);
  }
  const Axis along = Other(axis);
  for (Line &line : lines)
    std::sort(line.begin(), line.end(),
              [&](const Cell &a, const Cell &b) { return At(a, along) < At(b, along); });
  return lines;
}

// The angle the grid's rows make with the page's x axis (down to the right positive): first the
// median over each box's nearest neighbour along its row and down its column, then a line
// fitted to every row and column found along that. 0 for a grid straight to a pixel.
double GridSkew(const std::vector<PageRect> &boxes) {
  if (boxes.size() < 2)
    return 0.0;
  const double width = MedianWidth(boxes);
  const double height = MedianHeight(boxes);
  const RectIndex index(boxes);
  std::vector<double> angles;
  for (const PageRect &box : boxes) {
    const double x = (box.left + box.right) / 2.0;
    const double y = (box.top + box.bottom) / 2.0;
    double right = 0.0, below = 0.0;
    double rightAngle = 0.0, belowAngle = 0.0;
    const int reachX = static_cast<int>(5 * width);
    const int reachY = static_cast<int>(5 * height);
    index.ForEachNear(
        {box.left - reachX, box.top - reachY, box.right + reachX, box.bottom + reachY}, [&](int i) {
          const PageRect &other = boxes[static_cast<std::size_t>(i)];
          const double dx = (other.left + other.right) / 2.0 - x;
          const double dy = (other.top + other.bottom) / 2.0 - y;
          if (dx > width / 2 && dx <= 4 * width && std::abs(dy) <= height / 2 &&
              (right == 0.0 || dx < right)) {
            right = dx;
            rightAngle = std::atan2(dy, dx);
          }
          if (dy > height / 2 && dy <= 4 * height && std::abs(dx) <= width / 2 &&
              (below == 0.0 || dy < below)) {
            below = dy;
            belowAngle = std::atan2(-dx, dy);
          }
        });
    if (right > 0.0)
      angles.push_back(rightAngle);
    if (below > 0.0)
      angles.push_back(belowAngle);
  }
  if (angles.empty())
    return 0.0;
  const Line cells = Turned(boxes, Median(angles));
  // Rows give y against x, columns -x against y: one slope fitted to both.
  double covariance = 0.0;
  double variance = 0.0;
  for (const Axis axis : {Axis::Y, Axis::X})
    for (const Line &line : LinesAcross(cells, axis)) {
      double meanX = 0.0, meanY = 0.0;
      for (const Cell &cell : line) {
        meanX += (cell.rect.left + cell.rect.right) / 2.0 / static_cast<double>(line.size());
        meanY += (cell.rect.top + cell.rect.bottom) / 2.0 / static_cast<double>(line.size());
      }
      for (const Cell &cell : line) {
        const double dx = (cell.rect.left + cell.rect.right) / 2.0 - meanX;
        const double dy = (cell.rect.top + cell.rect.bottom) / 2.0 - meanY;
        covariance += axis == Axis::Y ? dx * dy : -dx * dy;
        variance += axis == Axis::Y ? dx * dx : dy * dy;
      }
    }
  if (variance <= 0.0)
    return 0.0;
  const double slope = covariance / variance;
  const PageRect around = Around(cells);
  const double extent = std::max(around.Width(), around.Height());
  return std::abs(slope) * extent < kStraightWithin ? 0.0 : std::atan(slope);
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

// Drops rows at either end that are off the lattice of the rows between them or whose boxes are
// of another size. A write-in box above a grid is no row of it, however close it is printed.
void TrimOffPitchEnds(std::vector<Line> &lines, Axis axis) {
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
    return away > std::max(kEndOffLattice * pitch, kLeastOffLattice) ||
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

// Drops columns at either end that are no column of the grid: closer to their neighbour than the
// pitch, or off it by a little with boxes of another width. A wider step is the room between
// groups of columns (2024 | 0101): the columns beyond it are the grid's. The columns dropped.
std::vector<Line> TrimColumnEnds(std::vector<Line> &columns) {
  if (columns.size() < 4)
    return {};
  std::vector<double> centres;
  std::vector<double> extents;
  std::vector<double> steps;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    centres.push_back(Centre(columns[i], Axis::X));
    extents.push_back(Extent(columns[i], Axis::X));
    if (i > 0)
      steps.push_back(centres[i] - centres[i - 1]);
  }
  const double pitch = Median(steps);
  const double extent = Median(extents);
  const auto off = [&](std::size_t end, std::size_t neighbour) {
    const double step = std::abs(centres[end] - centres[neighbour]);
    if (pitch - step > std::max(kEndOffLattice * pitch, kLeastOffLattice))
      return true;
    return std::abs(step - pitch) > std::max(kEndSlightlyOff * pitch, kLeastSlightlyOff) &&
           std::abs(extents[end] - extent) >
               std::max(kEndSizeTolerance * extent, kLeastSizeDifference);
  };
  std::size_t first = 0;
  std::size_t last = columns.size() - 1;
  while (last - first >= 3 && off(first, first + 1))
    ++first;
  while (last - first >= 3 && off(last, last - 1))
    --last;
  std::vector<Line> dropped(columns.begin(), columns.begin() + static_cast<long>(first));
  dropped.insert(dropped.end(), columns.begin() + static_cast<long>(last) + 1, columns.end());
  columns = {columns.begin() + static_cast<long>(first),
             columns.begin() + static_cast<long>(last) + 1};
  return dropped;
}

// Puts back the cells the box finder missed (an outline broken by the scan or by the turn):
// where a row and a column of the grid cross without a cell, a box of the cells' size when the
// place holds at least half the ink a cell does. Blank paper between printed cells stays blank.
// Lattice places are where the row's and the column's mean centres cross.
void PutBackMissedCells(std::vector<Line> &columns, const cv::Mat &grey, double skew) {
  const Line cells = Flatten(columns);
  const std::vector<Line> rows = LinesAcross(cells, Axis::Y);
  if (rows.size() < 2 || columns.size() < 2)
    return;
  const std::vector<PageRect> rects = RectsOf(cells);
  const int width = MedianWidth(rects);
  const int height = MedianHeight(rects);
  const PageRect whole = ClipToImage(Grow(Around(cells), std::max(width, height)), grey.size());
  const int threshold = InkThreshold(grey(ToCvRect(whole)));
  const auto inkIn = [&](const PageRect &rect) {
    const PageRect place = ClipToImage(Grow(rect, 1), grey.size());
    return place.IsEmpty() ? 0 : cv::countNonZero(grey(ToCvRect(place)) < threshold);
  };
  std::vector<double> inks;
  for (const Cell &cell : cells)
    inks.push_back(inkIn(cell.rect));
  const double typical = Median(inks);
  const double c = std::cos(skew);
  const double s = std::sin(skew);
  for (Line &column : columns) {
    const double u = Centre(column, Axis::X);
    for (const Line &row : rows) {
      const double v = Centre(row, Axis::Y);
      const int left = static_cast<int>(std::lround(u * c - v * s - (width - 1) / 2.0));
      const int top = static_cast<int>(std::lround(u * s + v * c - (height - 1) / 2.0));
      const PageRect place{left, top, left + width - 1, top + height - 1};
      const auto found = std::find_if(column.begin(), column.end(), [&](const Cell &cell) {
        return std::abs(cell.v - v) <= height / 2.0;
      });
      // A box measured larger or smaller than the cells (its outline joined to a stroke, or
      // only part of it) takes its place on the lattice.
      if (found != column.end()) {
        if (std::abs(found->rect.Width() - width) > kLeastSizeDifference ||
            std::abs(found->rect.Height() - height) > kLeastSizeDifference)
          found->rect = place;
        continue;
      }
      if (inkIn(place) * 2 >= typical)
        column.push_back({place, u, v});
    }
  }
}

} // namespace

NumberGrid AnalyseNumberGrid(const cv::Mat &grey, const PageRect &rect, const ClusterGaps &gaps,
                             const BlockSizeFilter &sizes) {
  const std::vector<PageRect> boxes = FindBubbles(grey, rect, gaps, sizes);
  if (boxes.empty())
    return {};
  const double skew = GridSkew(boxes);
  auto rows = LinesAcross(Turned(boxes, skew), Axis::Y);
  TrimOffPitchEnds(rows, Axis::Y);
  auto columns = LinesAcross(Flatten(rows), Axis::X);
  std::vector<Line> dropped = TrimColumnEnds(columns);
  // Columns holding fewer than half as many cells as the fullest are stray boxes.
  std::size_t fullest = 0;
  for (const Line &column : columns)
    fullest = std::max(fullest, column.size());
  for (const Line &column : columns)
    if (column.size() * 2 < fullest)
      dropped.push_back(column);
  std::erase_if(columns, [&](const Line &column) { return column.size() * 2 < fullest; });

  NumberGrid grid;
  for (const Line &column : dropped)
    if (column.size() >= kLeastPrintedColumn)
      grid.leftOut.push_back(Around(column));
  if (columns.empty())
    return grid;
  if (skew == 0.0) {
    grid.columns = fennix::LinesAcross(AlignedLattice(RectsOf(Flatten(columns)), grey), Axis::X);
    return grid;
  }
  // Askew, each box keeps its own place: a row's boxes share no top.
  PutBackMissedCells(columns, grey, skew);
  for (Line &column : columns) {
    std::sort(column.begin(), column.end(), [](const Cell &a, const Cell &b) { return a.v < b.v; });
    grid.columns.push_back(RectsOf(column));
  }
  return grid;
}

std::vector<std::vector<PageRect>> FindNumberGrid(const cv::Mat &grey, const PageRect &rect,
                                                  const ClusterGaps &gaps,
                                                  const BlockSizeFilter &sizes) {
  return AnalyseNumberGrid(grey, rect, gaps, sizes).columns;
}

} // namespace fennix
