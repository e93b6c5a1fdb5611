// The guarded JPEG decoder giving what the image codecs' imdecode gives for the same read
// flags: the same channels, colour conversions and EXIF turn, for the libraries that take
// their pictures as OpenCV images.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include <opencv2/core/mat.hpp>

#include <win/guarded_jpeg.h>

namespace win {

struct JpegMat {
  JpegDecoded decoded;
  cv::Mat pixels; // set when decoded.outcome is Decoded
};

// Whether the caller takes a picture of the frame header's size; called before any pixel
// memory is made.
using JpegFrameJudge = std::function<bool(const JpegFrameHeader &)>;

// Decodes with cv::IMREAD_* flags. Never throws.
JpegMat DecodeJpegMat(std::span<const std::uint8_t> bytes, int flags,
                      const JpegFrameJudge &takes = {});

} // namespace win
