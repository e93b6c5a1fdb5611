// Turning a page image by a quarter turn.
#pragma once

#include <imagehelpers.h>

// Replaces the holder's bitmap by a copy turned by 90 degrees, counter-clockwise when
// toLeft is set, in the source's pixel format: 0; -122 when the new bitmap cannot be made
// (an empty holder included); the negated bitmap status when a lock fails (-8 for a source
// that is locked already). On failure the holder keeps its bitmap.
int RotateBitmap90(SharedBitmap &image, bool toLeft);
