// The printed text of a page-identification area, as the recognition library compares titles.
#pragma once

#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "fennix/page_rect.h"

namespace fennix {

// The rect tightened to the ink inside it (with a margin of 4 pixels, inside the rect); empty
// when the rect holds no ink.
PageRect TightenToInk(const cv::Mat &grey, const PageRect &rect);

// The text read by the title reader from the rect tightened to its ink, blanks and line ends
// removed; empty when the rect holds no ink. Nothing when no reader can be started.
std::optional<std::wstring> ReadTitleText(const cv::Mat &grey, const PageRect &rect);

} // namespace fennix
