// The ink of a printed region and the turn that levels its rows.
#pragma once

#include <opencv2/core/mat.hpp>

namespace tarnis {

// The ink of a grey region (Otsu's split): 255 where ink, 0 where paper.
cv::Mat InkMask(const cv::Mat &grey);

// The turn (degrees, counter-clockwise, within three) that levels the rows of an ink mask.
double LevellingAngleOfInk(const cv::Mat &ink);

} // namespace tarnis
