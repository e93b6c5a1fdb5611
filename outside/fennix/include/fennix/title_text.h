// The printed text of a page-identification area, as the recognition library compares titles.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

#include "fennix/page_rect.h"

namespace fennix {

// The rect tightened to the ink inside it (with a margin of 4 pixels, inside the rect); empty
// when the rect holds no ink.
PageRect TightenToInk(const cv::Mat &grey, const PageRect &rect);

// What a line of title text can fill, tightened to its ink: sides of at least 8 pixels (a
// glyph), at most 60 times as long as high (either way up) and at most 3 million pixels.
inline constexpr int kMinTitleSide = 8;
inline constexpr long long kMaxTitleAspect = 60;
inline constexpr long long kMaxTitlePixels = 3'000'000;
bool IsTitleShaped(const PageRect &tight);

// A title is a line or a few: the reader's time grows with the lines of text it is handed.
inline constexpr int kMostTitleLines = 4;
// The printed lines inside the rect, counted along its longer side (runs of ink no thinner than
// a quarter of the thickest).
int PrintedLines(const cv::Mat &grey, const PageRect &tight);

enum class TitleStatus {
  Read,
  NoReader,  // no reader could be started, or it failed
  NotATitle, // the ink is not IsTitleShaped, or holds more than kMostTitleLines lines: refused
             // before reading
};

struct TitleReading {
  TitleStatus status = TitleStatus::Read;
  std::wstring text;
};

// The text read by the title reader from the rect tightened to its ink, blanks and line ends
// removed; empty when the rect holds no ink.
TitleReading ReadTitleText(const cv::Mat &grey, const PageRect &rect);

} // namespace fennix
