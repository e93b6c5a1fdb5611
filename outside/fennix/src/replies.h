// The JSON replies of the library object, in the shapes the editor reads.
#pragma once

#include <string>
#include <vector>

#include "fennix/choice_layout.h"
#include "fennix/number_grid.h"
#include "fennix/page_rect.h"

namespace fennix {

// {"anchors": [{"points": [[l, t, r, b], ...]}]}
std::string BlocksReply(const std::vector<PageRect> &blocks);
// {"choice": [{"type": 0, "direction", "index": 0, "number", "options": [[l, t, r, b, 0], ...],
// "group" (rows only)}, ...]}
std::string ChoiceReply(const std::vector<FoundQuestion> &questions, ChoiceDirection direction);
// {"number": {"type": 3, "choice": [{"options": [[l, t, r, b, digit], ...]}, ...],
// "leftOut": [[l, t, r, b], ...]}}: the printed columns that are no column of the grid
std::string NumberGridReply(const NumberGrid &grid);

} // namespace fennix
