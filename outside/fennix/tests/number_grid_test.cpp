// Number grids with write-in boxes printed close above them.
#include <string>

#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "fennix/number_grid.h"

namespace {

using fennix::PageRect;

// Write-ins a little off the grid's pitch and a little larger than a cell are no row of it, at
// every resolution: each column keeps its ten digits, 0 the first.
TEST(NumberGridTest, WriteInsCloseAboveTheGridAreNoRow) {
  for (const int dpi : {150, 200, 300})
    for (const int off : {4, 6, 8, 10}) {
      const std::string layout =
          "a4-200@" + std::to_string(dpi) + "+write-ins-off-" + std::to_string(off);
      SCOPED_TRACE(layout);
      const sheetgen::PageGeometry &front = PagesOf(layout).sheet.pages[0];
      const auto found =
          fennix::FindNumberGrid(PagesOf(layout).grey[0], AsPageRect(front.examNumberRect), {}, {});
      ASSERT_EQ(found.size(), front.numberColumns.size());
      for (std::size_t c = 0; c < found.size(); ++c) {
        EXPECT_EQ(found[c].size(), 10u) << "column " << c;
        if (found[c].empty())
          continue;
        const PageRect zero = AsPageRect(front.numberColumns[c].cells[0]);
        EXPECT_LE(fennix::EdgeDistance(found[c][0], zero), 2) << "column " << c;
      }
    }
}

} // namespace
