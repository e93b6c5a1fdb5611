/*
 * Buckets rects by the square grid cells they cover. The constructor fixes the bounds around the
 * non-empty rects, sizes the grid, then files each rect's position under its cells. Queries map
 * their area through the same CellsOf, so rects that share a pixel share a cell.
 */
#include "rect_index.h"

#include <algorithm>

namespace fennix {

RectIndex::RectIndex(const std::vector<PageRect> &rects, int cell)
    : m_cell(std::max(cell, 1)), m_seen(rects.size(), 0) {
  bool first = true;
  for (const PageRect &r : rects) {
    if (r.IsEmpty())
      continue;
    m_bounds =
        first ? r
              : PageRect{std::min(m_bounds.left, r.left), std::min(m_bounds.top, r.top),
                         std::max(m_bounds.right, r.right), std::max(m_bounds.bottom, r.bottom)};
    first = false;
  }
  // With nothing to index the bounds stay empty, and CellsOf then gives every query no cells.
  if (first) {
    m_bounds = {0, 0, -1, -1};
    return;
  }
  // Rounded up so the last pixel has a cell: 33 pixels in cells of 16 make 3 columns.
  m_columns = (m_bounds.Width() + m_cell - 1) / m_cell;
  m_rows = (m_bounds.Height() + m_cell - 1) / m_cell;
  m_cells.resize(static_cast<std::size_t>(m_columns) * m_rows);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const PageRect cells = CellsOf(rects[i]);
    for (int row = cells.top; row <= cells.bottom; ++row)
      for (int column = cells.left; column <= cells.right; ++column)
        m_cells[static_cast<std::size_t>(row) * m_columns + column].push_back(static_cast<int>(i));
  }
}

PageRect RectIndex::CellsOf(const PageRect &area) const {
  if (area.IsEmpty() || m_bounds.IsEmpty())
    return {0, 0, -1, -1};
  const PageRect clipped{std::max(area.left, m_bounds.left), std::max(area.top, m_bounds.top),
                         std::min(area.right, m_bounds.right),
                         std::min(area.bottom, m_bounds.bottom)};
  if (clipped.IsEmpty())
    return {0, 0, -1, -1};
  return {(clipped.left - m_bounds.left) / m_cell, (clipped.top - m_bounds.top) / m_cell,
          (clipped.right - m_bounds.left) / m_cell, (clipped.bottom - m_bounds.top) / m_cell};
}

} // namespace fennix
