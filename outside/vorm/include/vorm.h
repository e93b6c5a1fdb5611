// The template client's image-analysis library, a shared library with a C interface. It keeps
// the template images it is given (one per position, from 0) and its settings between calls;
// every text it returns stays its own and lasts until the next call into the library. The
// answers are JSON; README.md gives their shapes. A null answer means no image at the position.
#pragma once

#ifndef __cplusplus
#include <stdbool.h>
#endif

#define VORM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Prepares the library; 0 when ready.
VORM_API int initImageProcessor(void);

// Drops every template image.
VORM_API void clearTemplateImage(void);

// Keeps a copy of the image in the file bytes (PNG, or another format whose header tells its
// size) at the position, replacing what was there. 0 when kept; -1 for a negative position, a
// null pointer or size 0; -2 when the bytes are no such image; -3 when the header declares a
// picture larger than a 600-dpi A3 page (refused before any pixel is made); -4 when memory ran
// out. Every call returns its failure answer rather than throwing.
VORM_API int setTemplateImage(int index, const unsigned char *data, int size);

// The template image at the position with its specks removed, as the base64 text of a PNG
// file (no data-URL prefix); null when there is no image at the position or it cannot be
// denoised.
VORM_API const char *getDenoiseBase64(int index);

// The settings of the next analyses: fragments of a printed box join when their gaps are at
// most hspace pixels across and vspace down; bubbles are minWidth to maxWidth pixels wide and
// minHeight to maxHeight high (defaults 8, 1, 5, 100, 5, 100). 0 when taken, negative (and
// the settings kept) when a value is negative.
VORM_API int setConfig(int hspace, int vspace, int minWidth, int maxWidth, int minHeight,
                       int maxHeight);

// The closed blocks inside the rect (left, top, width, height), outermost only, smaller print
// beside them left aside: a JSON array of boxes. isDenoise analyses the denoised copy.
VORM_API const char *getRectFromImage(int index, int x, int y, int width, int height,
                                      bool isDenoise);

// The page's anchors: a JSON array of boxes in the order of their tops, then lefts.
VORM_API const char *getAutoAnchorFromImage(int index);

// The bubble grid of a number area: its digit columns and their cells.
VORM_API const char *getNumberFromImage(int index, int x, int y, int width, int height,
                                        bool isDenoise);

// The questions of a choice area of the kind (1 options side by side, 2 one under another,
// 3 grouped by proximity); null for another kind.
VORM_API const char *getChoiceFromImage(int index, int kind, int x, int y, int width, int height,
                                        bool isDenoise);

#ifdef __cplusplus
}
#endif
