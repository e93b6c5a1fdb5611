#include "sheetgen/bubble_shape.h"

#include <algorithm>

namespace sheetgen {

namespace {

// Round bubbles a little higher than the boxes they replace, so the letter inside has room;
// the grid's cells stay apart at its 4.4 mm pitch.
constexpr double kRoundGrowMm = 0.5;

} // namespace

std::optional<BubbleShape> ParseBubbleShape(std::string_view name) {
  if (name == "box")
    return BubbleShape::Box;
  if (name == "round")
    return BubbleShape::Round;
  if (name == "oval")
    return BubbleShape::Oval;
  return std::nullopt;
}

LayoutSpec WithBubbleShape(LayoutSpec layout, BubbleShape shape) {
  BubbleSpec &bubble = layout.bubbles;
  switch (shape) {
  case BubbleShape::Box:
    bubble.round = false;
    break;
  case BubbleShape::Round: {
    const double across = std::min(bubble.widthMm, bubble.heightMm + kRoundGrowMm);
    bubble.widthMm = across;
    bubble.heightMm = across;
    bubble.round = true;
    break;
  }
  case BubbleShape::Oval:
    bubble.widthMm = std::max(bubble.widthMm, 1.5 * bubble.heightMm);
    bubble.round = true;
    break;
  }
  return layout;
}

LayoutSpec WithBubbleWriteIns(LayoutSpec layout) {
  layout.bubbles.writeInsAsBubbles = true;
  return layout;
}

} // namespace sheetgen
