// Rects bucketed by the cells of a grid they cover, so that what lies near a rect is found
// without looking at every other one: the area calls stay near linear in the print they see.
#pragma once

#include <vector>

#include "fennix/page_rect.h"

namespace fennix {

class RectIndex {
public:
  // Indexes the rects (by position in the vector) in square cells of the side.
  explicit RectIndex(const std::vector<PageRect> &rects, int cell = 16);

  // Calls visit(i) once for every indexed rect that may meet area (those sharing a cell with
  // it); the caller tests each for what it needs.
  template <typename Visit> void ForEachNear(const PageRect &area, Visit &&visit) const {
    const PageRect cells = CellsOf(area);
    if (cells.IsEmpty())
      return;
    ++m_stamp;
    for (int row = cells.top; row <= cells.bottom; ++row)
      for (int column = cells.left; column <= cells.right; ++column)
        for (const int i : m_cells[static_cast<std::size_t>(row) * m_columns + column]) {
          if (m_seen[i] == m_stamp)
            continue;
          m_seen[i] = m_stamp;
          visit(i);
        }
  }

private:
  // The cells the area covers, clipped to the grid (empty when it lies off the grid).
  PageRect CellsOf(const PageRect &area) const;

  int m_cell;
  PageRect m_bounds; // around every rect
  int m_columns = 0;
  int m_rows = 0;
  std::vector<std::vector<int>> m_cells;
  mutable std::vector<unsigned> m_seen; // the visit each rect was last seen in
  mutable unsigned m_stamp = 0;
};

} // namespace fennix
