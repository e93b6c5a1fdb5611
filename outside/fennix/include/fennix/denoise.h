// Removing scanner specks from a page while its print stays.
#pragma once

#include <opencv2/core/mat.hpp>

namespace fennix {

// Removes, in place, every speck of ink narrower and lower than level pixels that lies on its
// own (no other ink within level pixels of it): it takes the grey of the paper around it. Dots
// of text and the strokes of outlines lie near other ink and stay. The image is 8-bit grey, BGR
// or BGRA (alpha is kept). Returns the number of specks removed, or -1 for an image of another
// type or a level outside IsDenoiseLevel.
int Denoise(cv::Mat &image, int level);

// Whether a page of the size can be denoised at the level: 1 up to its longer side (no speck is
// larger than the page).
bool IsDenoiseLevel(int level, cv::Size page);

} // namespace fennix
