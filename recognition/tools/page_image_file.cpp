#include "page_image_file.h"

#include <climits>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool ReadPageImage(const std::string &path, PageImageFile &page, std::string &error) {
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) {
    error = "no such file: " + path;
    return false;
  }
  const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  if (image.empty()) {
    error = "not a readable PNG, JPEG, BMP or TIFF image: " + path;
    return false;
  }
  const long long bytes = static_cast<long long>(image.rows) * image.cols * 4;
  if (bytes > INT_MAX) {
    error = "image too large: " + path;
    return false;
  }
  page.bytes.resize(static_cast<size_t>(bytes));
  cv::Mat bgra(image.rows, image.cols, CV_8UC4, page.bytes.data());
  cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
  page.info.nSize = static_cast<int>(bytes);
  page.info.pData = page.bytes.data();
  page.info.nChannels = 4;
  page.info.nBitCount = 32;
  page.info.nWidth = image.cols;
  page.info.nHeight = image.rows;
  page.info.nStep = image.cols * 4;
  return true;
}
