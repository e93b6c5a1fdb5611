// The reply of a denoise call: the image with its specks removed, as base64 PNG text.
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vorm {

// The base64 text of a PNG file of the grey image with its specks removed; nothing when the
// image cannot be denoised or encoded. The image itself is left as it is.
std::optional<std::string> denoisedPngBase64(const cv::Mat &grey);

// Standard base64 of the bytes, "=" padded, without line breaks.
std::string base64Text(const std::vector<unsigned char> &bytes);

} // namespace vorm
