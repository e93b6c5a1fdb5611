// The grey page the editor keeps and saves: converted from the scanner's BGRA pixels as the
// recognition library's page intake converts them, so both measure the same image.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace fennix {

// Grey from 8-bit BGRA, BGR or grey pixels (grey is copied).
cv::Mat GreyFromImage(const cv::Mat &image);

// An 8-bit grey PNG of the image; empty when it cannot be encoded.
std::string EncodeGreyPng(const cv::Mat &grey);

} // namespace fennix
