// The JPEG codec's luma and 2x2-subsampled chroma planes made from BGR rows, sample for sample
// as the codec's own colour conversion and downsampling make them, one 16-row band at a time.
// Page images are grey but for a few outlines: a grey pixel's samples are its grey and 128, 128,
// which takes far less than the codec's conversion of every pixel.
#pragma once

#include <array>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <opencv2/core/mat.hpp>

namespace quillon {

// Whether making the planes here beats the codec's conversion for this 8-bit BGR image: the
// processor has AVX2 and most runs of pixels in a sample of its rows are grey (colour throughout,
// as in a colour scan, goes through plain code here, slower than the codec's).
bool JpegPlanesPay(const cv::Mat &bgr);

class JpegBandPlanes {
public:
  explicit JpegBandPlanes(int width);
  JpegBandPlanes(const JpegBandPlanes &) = delete;
  JpegBandPlanes &operator=(const JpegBandPlanes &) = delete;

  // The band of the 8-bit BGR image that starts at row `top` (a multiple of 16), as the raw-data
  // entry takes it: 16 luma rows of the codec's padded width, then 8 Cb and 8 Cr rows. Rows past
  // the image's foot repeat its last row, as the codec pads them. Valid until the next call.
  JSAMPIMAGE Band(const cv::Mat &bgr, int top);

private:
  int width_;
  int paddedWidth_; // the chroma planes' padded width, doubled
  bool vectorised_;
  std::vector<JSAMPLE> luma_;
  std::vector<JSAMPLE> cb_;
  std::vector<JSAMPLE> cr_;
  std::vector<unsigned char> topGrey_; // per 16 pixels of a row pair
  std::vector<unsigned char> bottomGrey_;
  std::array<JSAMPROW, 16> lumaRows_{};
  std::array<JSAMPROW, 8> cbRows_{};
  std::array<JSAMPROW, 8> crRows_{};
  std::array<JSAMPARRAY, 3> planes_{};
};

} // namespace quillon
