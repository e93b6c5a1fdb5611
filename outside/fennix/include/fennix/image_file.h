// Image files decoded for the analysis: the header is read first, and a picture beyond the
// image size limit is refused before its pixels are made.
#pragma once

#include <span>

#include <opencv2/core/mat.hpp>

namespace fennix {

enum class ImageFileStatus {
  Decoded,
  NotAnImage, // no format whose header tells its size without decoding, or bytes that do not decode
  TooLarge,   // the header declares a picture beyond the image size limit, or the file holds
              // more PNG text or JPEG scans than the raw-bytes check allows
  NoMemory,   // the pixels could not be made
};

struct ImageFile {
  ImageFileStatus status = ImageFileStatus::NotAnImage;
  cv::Mat pixels; // set when Decoded
};

// Decodes the file bytes with the image codecs' read flags (cv::IMREAD_*). Never throws.
ImageFile DecodeImageFile(std::span<const unsigned char> bytes, int flags);

} // namespace fennix
