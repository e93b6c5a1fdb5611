// The reply of a denoise call: the denoised image as base64 PNG text.
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vorm {

// The base64 text of a grey PNG file of the image; nothing when it cannot be encoded.
std::optional<std::string> pngBase64(const cv::Mat &grey);

// Standard base64 of the bytes, "=" padded, without line breaks.
std::string base64Text(const std::vector<unsigned char> &bytes);

} // namespace vorm
