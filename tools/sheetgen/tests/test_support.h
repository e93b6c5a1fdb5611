// Helpers shared by the generator's tests.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <zbar.h>

#include "sheetgen/sheet_template.h"

namespace sheetgen::test {

// Every symbol zbar finds in an image.
inline std::vector<std::string> DecodeAll(const cv::Mat &image) {
  cv::Mat grey;
  if (image.channels() == 3)
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  else
    grey = image.clone();
  // The scan below takes the pixels as one packed block of a byte each, so grey must be
  // single-channel with no row padding; a fresh conversion or clone is continuous even when the
  // input is a cropped view.
  zbar::ImageScanner scanner;
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::Image frame(grey.cols, grey.rows, "Y800", grey.data,
                    static_cast<unsigned long>(grey.total()));
  scanner.scan(frame);
  std::vector<std::string> texts;
  for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol)
    texts.push_back(symbol->get_data());
  // The frame only borrows grey's pixels, so it lets go of them here; the texts are already
  // copies.
  frame.set_data(nullptr, 0);
  return texts;
}

// Clips rect to the image first: in a 100-pixel-wide image, left 90 and width 20 average columns
// 90 to 99. A rect wholly outside makes cvtColor throw.
inline double MeanGrey(const cv::Mat &bgr, const TemplateRect &rect) {
  const cv::Rect area(rect.left, rect.top, rect.Width(), rect.Height());
  cv::Mat grey;
  cv::cvtColor(bgr(area & cv::Rect(0, 0, bgr.cols, bgr.rows)), grey, cv::COLOR_BGR2GRAY);
  return cv::mean(grey)[0];
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    std::random_device device;
    path_ = std::filesystem::temp_directory_path() /
            ("sheetgen-test-" + std::to_string(device()) + std::to_string(device()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, which would end the program
    // from a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  const std::filesystem::path &Path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace sheetgen::test
