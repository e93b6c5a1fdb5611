/*
 * Finds printed boxes of like size and arranges them in runs, rows and columns. FindBubbles does
 * the filtering; SplitAtGaps cuts its boxes where the blank space is wide, and LinesAcross groups
 * them by their centres. AlignedLattice builds on that grouping: it evens out the sides through
 * AlignToLines, then adds crossings of rows and columns where ink suggests a box nobody found.
 * Tolerances come from the medians of the boxes passed in, so separate blocks are best handed over
 * one at a time. Sides are inclusive pixels.
 */
#include "fennix/bubbles.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "fennix/ink.h"
#include "fennix/printed_boxes.h"
#include "rect_index.h"

namespace fennix {

namespace {

// Takes a copy because nth_element reorders it. An even count gives the upper middle, so 10, 20,
// 30, 40 yields 30; no values yield 0.
int Median(std::vector<int> values) {
  if (values.empty())
    return 0;
  const auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

int Low(const PageRect &r, Axis axis) { return axis == Axis::X ? r.left : r.top; }
int High(const PageRect &r, Axis axis) { return axis == Axis::X ? r.right : r.bottom; }
double Centre(const PageRect &r, Axis axis) { return (Low(r, axis) + High(r, axis)) / 2.0; }
Axis Other(Axis axis) { return axis == Axis::X ? Axis::Y : Axis::X; }

// Within a third of the median, both ends included: a median of 30 accepts 20 to 40.
bool Near(int value, int median) { return std::abs(value - median) * 3 <= median; }

// A box at most this many times the area of print inside it is that print's bubble.
constexpr long long kLetterInBubble = 9;

// Print inside a box not much larger than itself (a letter in its bubble, round like O or D)
// is part of that box, even where the size filter leaves the box out; a frame around a whole
// grid or block is far larger.
void DropLettersInBoxes(std::vector<PrintedBox> &boxes) {
  std::vector<PageRect> rects;
  for (const PrintedBox &box : boxes)
    rects.push_back(box.rect);
  // Holds every box, at the same positions as the vector. Removal waits until all are judged, so a
  // letter's outer box counts even if that box is itself dropped.
  const RectIndex index(rects);
  std::vector<char> letter(boxes.size(), 0);
  for (std::size_t i = 0; i < boxes.size(); ++i)
    index.ForEachNear(rects[i], [&](int o) {
      const PrintedBox &outer = boxes[static_cast<std::size_t>(o)];
      // The inequality skips the box itself and exact duplicates, so neither of two equal rects
      // removes the other. By area, a 10 by 10 letter goes inside a 30 by 30 box but stays inside
      // a 31 by 31 one.
      if (outer.rect != boxes[i].rect && Contains(outer.rect, boxes[i].rect) &&
          outer.Area() <= kLetterInBubble * boxes[i].Area())
        letter[i] = 1;
    });
  std::vector<PrintedBox> kept;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (!letter[i])
      kept.push_back(boxes[i]);
  boxes = std::move(kept);
}

} // namespace

int MedianWidth(const std::vector<PageRect> &boxes) {
  std::vector<int> widths;
  for (const PageRect &box : boxes)
    widths.push_back(box.Width());
  return Median(widths);
}

int MedianHeight(const std::vector<PageRect> &boxes) {
  std::vector<int> heights;
  for (const PageRect &box : boxes)
    heights.push_back(box.Height());
  return Median(heights);
}

std::vector<PageRect> FindBubbles(const cv::Mat &grey, const PageRect &rect,
                                  const ClusterGaps &gaps, const BlockSizeFilter &sizes) {
  std::vector<PrintedBox> printed = FindPrintedBoxes(grey, rect, gaps);
  DropLettersInBoxes(printed);
  std::erase_if(printed, [&](const PrintedBox &box) {
    return !sizes.Accepts(box.rect.Width(), box.rect.Height());
  });
  // Runs after the size filter, so a box of an unwanted size has no say in what counts as nested.
  DropNestedBoxes(printed);
  std::vector<PageRect> boxes;
  for (const PrintedBox &box : printed)
    boxes.push_back(box.rect);
  // Both medians are fixed before the erase and not taken again afterwards, so one pass decides
  // which boxes are outliers.
  const int width = MedianWidth(boxes);
  const int height = MedianHeight(boxes);
  std::erase_if(boxes, [&](const PageRect &box) {
    return !Near(box.Width(), width) || !Near(box.Height(), height);
  });
  return boxes;
}

std::vector<std::vector<PageRect>> SplitAtGaps(const std::vector<PageRect> &boxes, Axis axis,
                                               double gap) {
  std::vector<PageRect> sorted = boxes;
  std::sort(sorted.begin(), sorted.end(),
            [&](const PageRect &a, const PageRect &b) { return Low(a, axis) < Low(b, axis); });
  std::vector<std::vector<PageRect>> runs;
  int reach = 0;
  for (const PageRect &box : sorted) {
    // Counts the blank pixels between inclusive sides: after a box ending at 9, one starting at 25
    // leaves 15, which splits at a gap of 14 but not of 15.
    if (runs.empty() || Low(box, axis) - reach - 1 > gap)
      runs.emplace_back();
    runs.back().push_back(box);
    // The furthest side so far, not the last box's: after 0 to 50, a box from 10 to 20 leaves the
    // reach at 50.
    reach = runs.back().size() == 1 ? High(box, axis) : std::max(reach, High(box, axis));
  }
  return runs;
}

std::vector<std::vector<PageRect>> LinesAcross(const std::vector<PageRect> &boxes, Axis axis) {
  const double tolerance = (axis == Axis::Y ? MedianHeight(boxes) : MedianWidth(boxes)) / 2.0;
  std::vector<PageRect> sorted = boxes;
  std::sort(sorted.begin(), sorted.end(), [&](const PageRect &a, const PageRect &b) {
    return Centre(a, axis) < Centre(b, axis);
  });
  std::vector<std::vector<PageRect>> lines;
  double lineCentre = 0.0;
  for (const PageRect &box : sorted) {
    // Measured from the line's first centre, which does not move as boxes join, so a slanted row
    // cannot drift on without end. With a tolerance of 10, centres 100 and 108 share a line and
    // 116 opens the next.
    if (lines.empty() || Centre(box, axis) - lineCentre > tolerance) {
      lines.emplace_back();
      lineCentre = Centre(box, axis);
    }
    lines.back().push_back(box);
  }
  // Boxes joined in order of their centres across the line, so each line still needs sorting along
  // it.
  const Axis along = Other(axis);
  for (auto &line : lines)
    std::sort(line.begin(), line.end(),
              [&](const PageRect &a, const PageRect &b) { return Low(a, along) < Low(b, along); });
  return lines;
}

namespace {

// The boxes' positions grouped in lines across the axis as LinesAcross groups them.
std::vector<std::vector<std::size_t>> LinePositionsAcross(const std::vector<PageRect> &boxes,
                                                          Axis axis) {
  // Tolerance and grouping must stay the same as in LinesAcross. Positions are returned so that
  // AlignExtents can write back to the original boxes.
  const double tolerance = (axis == Axis::Y ? MedianHeight(boxes) : MedianWidth(boxes)) / 2.0;
  std::vector<std::size_t> sorted(boxes.size());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    return Centre(boxes[a], axis) < Centre(boxes[b], axis);
  });
  std::vector<std::vector<std::size_t>> lines;
  double lineCentre = 0.0;
  for (const std::size_t i : sorted) {
    if (lines.empty() || Centre(boxes[i], axis) - lineCentre > tolerance) {
      lines.emplace_back();
      lineCentre = Centre(boxes[i], axis);
    }
    lines.back().push_back(i);
  }
  return lines;
}

// Sets each box's extent on the axis to the median of its line's, in lines across that axis.
void AlignExtents(std::vector<PageRect *> &boxes, Axis axis) {
  std::vector<PageRect> copies;
  for (const PageRect *box : boxes)
    copies.push_back(*box);
  for (const auto &line : LinePositionsAcross(copies, axis)) {
    // One or two boxes give no majority to correct an outlier, so they keep their own sides.
    if (line.size() < 3)
      continue;
    std::vector<int> lows;
    std::vector<int> highs;
    for (const std::size_t i : line) {
      lows.push_back(Low(copies[i], axis));
      highs.push_back(High(copies[i], axis));
    }
    // Tops of 100, 101 and 108 all become 101; the far side gets its own median, so one stray box
    // does not pull the line.
    const int low = Median(lows);
    const int high = Median(highs);
    for (const std::size_t i : line) {
      (axis == Axis::X ? boxes[i]->left : boxes[i]->top) = low;
      (axis == Axis::X ? boxes[i]->right : boxes[i]->bottom) = high;
    }
  }
}

} // namespace

void AlignToLines(std::vector<std::vector<PageRect>> &rows) {
  // Points into the rows' own storage, so the rows must not grow or shrink until both passes are
  // done.
  std::vector<PageRect *> boxes;
  for (auto &row : rows)
    for (PageRect &box : row)
      boxes.push_back(&box);
  if (boxes.empty())
    return;
  // Both from the boxes as found: the rows' tops, then the columns' sides.
  AlignExtents(boxes, Axis::Y);
  // The first pass wrote only tops and bottoms, so the sides that group the columns here are still
  // as found.
  AlignExtents(boxes, Axis::X);
}

namespace {

bool Crosses(const PageRect &box, const PageRect &row, const PageRect &column) {
  const double cx = (box.left + box.right) / 2.0;
  const double cy = (box.top + box.bottom) / 2.0;
  return cx >= column.left && cx <= column.right && cy >= row.top && cy <= row.bottom;
}

// The extent of a line of aligned boxes: the median of its sides.
PageRect LineExtent(const std::vector<PageRect> &line) {
  std::vector<int> lefts, tops, rights, bottoms;
  for (const PageRect &box : line) {
    lefts.push_back(box.left);
    tops.push_back(box.top);
    rights.push_back(box.right);
    bottoms.push_back(box.bottom);
  }
  return {Median(lefts), Median(tops), Median(rights), Median(bottoms)};
}

} // namespace

std::vector<PageRect> AlignedLattice(const std::vector<PageRect> &boxes, const cv::Mat &grey) {
  auto rows = LinesAcross(boxes, Axis::Y);
  AlignToLines(rows);
  std::vector<PageRect> aligned;
  for (const auto &row : rows)
    aligned.insert(aligned.end(), row.begin(), row.end());
  const auto columns = LinesAcross(aligned, Axis::X);
  // A lattice needs two lines each way. This also returns before front() when there are no boxes.
  if (rows.size() < 2 || columns.size() < 2)
    return aligned;
  PageRect whole = aligned.front();
  for (const PageRect &box : aligned)
    whole = {std::min(whole.left, box.left), std::min(whole.top, box.top),
             std::max(whole.right, box.right), std::max(whole.bottom, box.bottom)};
  // One threshold over the whole lattice, so every empty crossing is judged by the same level.
  const int threshold = InkThreshold(grey(ToCvRect(ClipToImage(whole, grey.size()))));
  std::vector<PageRect> columnExtents;
  for (const auto &column : columns)
    columnExtents.push_back(LineExtent(column));
  const RectIndex index(aligned);
  std::vector<PageRect> hidden;
  for (const auto &row : rows) {
    const PageRect rowExtent = LineExtent(row);
    for (const PageRect &columnExtent : columnExtents) {
      bool crossed = false;
      index.ForEachNear(
          {columnExtent.left, rowExtent.top, columnExtent.right, rowExtent.bottom}, [&](int i) {
            crossed =
                crossed || Crosses(aligned[static_cast<std::size_t>(i)], rowExtent, columnExtent);
          });
      if (crossed)
        continue;
      const PageRect place = ClipToImage(
          {columnExtent.left, rowExtent.top, columnExtent.right, rowExtent.bottom}, grey.size());
      if (place.IsEmpty())
        continue;
      // A fifth of the pixels is enough: 80 dark ones in a 20 by 20 place.
      const cv::Mat area = grey(ToCvRect(place));
      // A printed box hidden under a mark shows ink over a good part of its place.
      if (cv::countNonZero(area < threshold) * 5 >= static_cast<int>(area.total()))
        hidden.push_back(place);
    }
  }
  // Added places come last, out of row order, so callers that need lines group the result again.
  aligned.insert(aligned.end(), hidden.begin(), hidden.end());
  return aligned;
}

} // namespace fennix
