// The parameters the editor hands over before it analyses a drawn box.
#pragma once

namespace fennix {

// Fragments of one printed box (an outline broken by the scan) join into one element when
// their gap is at most horizontal pixels across and vertical pixels down.
struct ClusterGaps {
  int horizontal = 8;
  int vertical = 1;
};

// The sizes a bubble may have, in pixels.
struct BlockSizeFilter {
  int maxWidth = 100;
  int minWidth = 5;
  int maxHeight = 100;
  int minHeight = 5;

  bool Accepts(int width, int height) const {
    return width >= minWidth && width <= maxWidth && height >= minHeight && height <= maxHeight;
  }
};

} // namespace fennix
