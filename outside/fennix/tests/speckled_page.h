// Scanner specks added to a printed page where the paper is clear of print.
#pragma once

#include <opencv2/core/mat.hpp>

// Adds count dark specks of 1 to 10 pixels (dots, squares, short strokes) at least 14 pixels
// from any print and from each other; returns the number added.
int AddSpecks(cv::Mat &page, int count, unsigned seed);
