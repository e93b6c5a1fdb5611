// A page image as the scanning client hands it over: a 32-bit BGRA buffer and its record.
#pragma once

#include <opencv2/imgproc.hpp>

#include "Quillon.h"

struct PageBuffer {
  cv::Mat bgra;
  IMAGE_INFO info;

  // Grey, BGR or BGRA input.
  explicit PageBuffer(const cv::Mat &image) {
    if (image.channels() == 1)
      cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA);
    else if (image.channels() == 3)
      cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
    else
      bgra = image.clone();
    info.nSize = static_cast<int>(bgra.total() * 4);
    info.pData = bgra.data;
    info.nWidth = bgra.cols;
    info.nHeight = bgra.rows;
    info.nStep = bgra.cols * 4;
  }
};
