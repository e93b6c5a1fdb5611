// JPEG encoding of the library's colour page images straight from their BGR rows.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillon {

// How the codec gets the pixels: the planes made from them here (see jpeg_planes.h), or the BGR
// rows for the codec's own conversion. Best takes the planes where they pay.
enum class JpegFeed { Best, Planes, BgrRows };

// The image library's JPEG encoder swaps every row of a three-channel image to RGB before
// encoding it, which takes longer than the encoding; this encoder gives the codec the pixels
// without that, with the library's settings, so it writes the same bytes. It takes 8-bit
// three-channel images, a JPEG extension (".jpg", ".jpeg", ".jpe") and parameters that set at
// most the quality; for anything else (and on an encoder error) it returns nothing and the
// caller encodes with the image library.
std::optional<std::string> EncodeBgrJpeg(const cv::Mat &image, const std::string &extension,
                                         const std::vector<int> &parameters,
                                         JpegFeed feed = JpegFeed::Best);

} // namespace quillon
