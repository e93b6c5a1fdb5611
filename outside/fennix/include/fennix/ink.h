// What counts as printed ink: pixels clearly darker than the paper around them.
#pragma once

#include <opencv2/core/mat.hpp>

namespace fennix {

// The paper's grey: the 90th percentile of the region (so a region may be half ink).
int PaperGrey(const cv::Mat &grey);

// The grey below which a pixel is ink: 65 % of the paper's grey, the paper being the 90th
// percentile of the region (so a region may be half ink). A tinted or faded paper lowers it.
int InkThreshold(const cv::Mat &grey);

// 255 where the grey is below threshold, 0 elsewhere.
cv::Mat InkMask(const cv::Mat &grey, int threshold);
// The same into mask, whose pixels are reused when it has the grey's size already.
void InkMask(const cv::Mat &grey, int threshold, cv::Mat &mask);

} // namespace fennix
