// The template-analysis library: one analysis object per template page being set up. The
// editor hands it the page's pixels and the rects the operator draws, and reads back what is
// printed there: blocks, bubbles, number grids, anchors and title text (JSON replies).
//
// Pixels cross as 32-bit BGRA rows: a pointer to the top row, the size in bytes (at least
// stride x height), 4 bytes a pixel, width, height and stride. Rects are left, top, right,
// bottom in image pixels, both corners inclusive; they are clipped to the image.
//
// Every operation returns a negative code on failure and writes nothing then (it never throws);
// an area call refuses a rect whose surroundings hold more than 100,000 pieces of print with
// FENNIX_TOO_DENSE rather than comparing them for minutes. Each object locks itself for the
// length of an operation, so a page's background work and its UI thread may call one object;
// objects share no state.
#pragma once

#include <memory>
#include <string>

#define FENNIX_API __attribute__((visibility("default")))

// Failure codes besides those of single operations (-1 nothing found, -2 more than one).
enum FennixResult : int {
  FENNIX_NOT_FOUND = -1,
  FENNIX_AMBIGUOUS = -2,
  FENNIX_NOT_INITIATED = -21, // an area call before InterfaceInitiate
  FENNIX_NO_READER = -31,     // the text reader could not be started
  FENNIX_NO_MEMORY = -8,      // the image could not be encoded or copied, or memory ran out
  FENNIX_FAILED = -9,         // the image library failed (an error it raised, caught)
  FENNIX_NOT_A_TITLE = -13,   // title ink no line of text can fill (too thin, long, large or
                              // more lines or glyphs than a title has)
  FENNIX_TOO_DENSE = -14,     // more pieces of print in an area than a call looks at
  FENNIX_BAD_ARGUMENT = -87,
};

struct FennixState;

class FENNIX_API interfaceP {
public:
  interfaceP();
  ~interfaceP();
  interfaceP(const interfaceP &) = delete;
  interfaceP &operator=(const interfaceP &) = delete;

  // The grey version of the pixels: with encoded, an 8-bit grey PNG of the same size; without,
  // the grey rows (width bytes each). 0.
  int InterfaceRGB2Gray(const unsigned char *pixels, int size, int bytesPerPixel, int width,
                        int height, int stride, std::string &reply, bool encoded);
  // Keeps a copy of the pixels (as grey) as the analysis image of the calls below. 0.
  int InterfaceInitiate(const unsigned char *pixels, int size, int bytesPerPixel, int width,
                        int height, int stride);
  // Removes specks smaller than level pixels from the pixels, in place (the analysis image is
  // not touched). The number of specks removed; FENNIX_BAD_ARGUMENT for a level outside 1 to
  // the page's longer side.
  int InterfaceDenoise(unsigned char *pixels, int size, int bytesPerPixel, int width, int height,
                       int stride, int level);
  // The largest horizontal and vertical gaps at which fragments of a box join. 0.
  int InterfaceFirstClusterPara(int horizontal, int vertical);
  // The block-size filter of bubbles, as SetRectangleLength hands it over. 0.
  int InterfaceRectangleLength(int maxWidth, int minWidth, int maxHeight, int minHeight);

  // The text printed inside the rect, tightened to its ink, blanks and line ends removed
  // (empty when the rect holds no ink). 0; FENNIX_NOT_A_TITLE, before any reading, for ink no
  // line of text can fill (thinner than a glyph, over 60 times as long as high, or above 3
  // million pixels) and for more than 4 lines of text or 300 pieces of glyphs, whichever way
  // the text runs (a page of print is no title).
  int InterfaceOCR(int left, int top, int right, int bottom, std::wstring &text);
  // The bubbles of a side-by-side choice area as questions in reading order, each with the
  // ordinal of its block from the left as "group". The number of questions.
  int InterfaceRecRow(int left, int top, int right, int bottom, std::string &reply);
  // The same for options one under another: block by block from the top, left to right.
  int InterfaceRecCol(int left, int top, int right, int bottom, std::string &reply);
  // The same for the special layout: bubbles grouped by proximity (mode 1, the editor's).
  int InterfaceRecRow2(int left, int top, int right, int bottom, int mode, std::string &reply);
  // The digit columns of a bubble-grid exam number (type 3), and as "leftOut" the rects of
  // printed columns in the rect that are no column of the grid. The number of columns.
  int InterfaceSetArea(int left, int top, int right, int bottom, int type, std::string &reply);
  // The one solid mark or outlined box inside the rect: 1, FENNIX_NOT_FOUND when there is
  // none, FENNIX_AMBIGUOUS when two comparable ones are there.
  int InterfaceRecBlack(int left, int top, int right, int bottom, std::string &reply);
  // Every printed anchor of the analysis image, or on a page without any, compact
  // high-contrast structures near its corners. The number of rects (FENNIX_NOT_FOUND for none).
  int InterfaceGetAllAnchors(std::string &reply);

private:
  std::unique_ptr<FennixState> m_state;
};
