// The printed boxes inside a drawn rect: outlines (a letter or digit inside is part of them) and
// solid marks, each measured by its ink.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

enum class BoxShape { Outline, Solid };

struct PrintedBox {
  PageRect rect;
  BoxShape shape = BoxShape::Outline;

  long long Area() const { return static_cast<long long>(rect.Width()) * rect.Height(); }
};

// The most pieces of ink (connected, dark or faint) a looked-at window may hold: comparing more (a
// field of dots, noise) takes longer than the editor waits, so the area is refused.
inline constexpr std::size_t kMaxPiecesInWindow = 100'000;

// Thrown by FindPrintedBoxes, and so by every analysis of an area, for a window of more pieces.
class TooMuchPrint : public std::runtime_error {
public:
  TooMuchPrint() : std::runtime_error("more print in the area than an analysis looks at") {}
};

// Every printed box whose centre lies inside rect. The page around rect is looked at too, so
// a box the rect cuts is measured whole, and something larger than what can be seen around
// the rect (a frame, a line) is no box. Fragments of one box (an outline broken by the scan)
// join when their gaps are within gaps.
std::vector<PrintedBox> FindPrintedBoxes(const cv::Mat &grey, const PageRect &rect,
                                         const ClusterGaps &gaps);

// Drops every box that lies inside another one of the list.
void DropNestedBoxes(std::vector<PrintedBox> &boxes);

} // namespace fennix
