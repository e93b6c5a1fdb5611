// Another print of a layout's option bubbles and number cells: round or oval outlines in place
// of boxes, write-in boxes the size of a bubble. Any layout, built-in or described, takes them.
#pragma once

#include <optional>
#include <string_view>

#include "sheetgen/layout.h"

namespace sheetgen {

enum class BubbleShape { Box, Round, Oval };

// "box", "round" or "oval".
std::optional<BubbleShape> ParseBubbleShape(std::string_view name);

// The layout with its bubbles in the shape: boxes of its size; circles half a millimetre higher
// than its bubbles (at most as wide); ovals as high, and at least one and a half times as wide. The
// print's grey stays the layout's.
LayoutSpec WithBubbleShape(LayoutSpec layout, BubbleShape shape);

// The layout with write-in boxes above its number grid exactly as large as a cell.
LayoutSpec WithBubbleWriteIns(LayoutSpec layout);

} // namespace sheetgen
