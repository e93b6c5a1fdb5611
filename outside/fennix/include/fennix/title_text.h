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

// A title is a line or a few, and the editor takes no more than 59 bytes of it: the reader's
// time grows with the glyphs it is handed, so more lines or pieces of glyphs are not read.
inline constexpr int kMostTitleLines = 4;
inline constexpr int kMostTitlePieces = 300;

struct TitleInk {
  int glyph = 0;  // a glyph's size in pixels: the larger side of the pieces holding most ink
  int pieces = 0; // pieces of ink no smaller than a quarter of a glyph (a Chinese character is
                  // one to a few, a Latin letter one)
  int lines = 0;  // printed lines, counted across whichever axis gives fewer
};
// The glyphs and lines of the ink inside the rect, however they are turned: lines are runs of
// ink across the rows or across the columns, a run several glyphs thick counts as the lines it
// can hold (text turned a little, whose lines run together).
TitleInk MeasureTitleInk(const cv::Mat &grey, const PageRect &tight);

enum class TitleStatus {
  Read,
  NoReader,  // no reader could be started, or it failed
  NotATitle, // the ink is not IsTitleShaped, or holds more than kMostTitleLines lines or
             // kMostTitlePieces pieces: refused before reading
};

struct TitleReading {
  TitleStatus status = TitleStatus::Read;
  std::wstring text;
};

// The text read by the title reader from the rect tightened to its ink, blanks and line ends
// removed; empty when the rect holds no ink.
TitleReading ReadTitleText(const cv::Mat &grey, const PageRect &rect);

} // namespace fennix
