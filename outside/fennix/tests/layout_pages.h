// The built-in sheet layouts placed and printed, made once per test program: the blank pages
// the template editor would scan, as BGRA and as the grey it keeps.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "sheetgen/sheet_template.h"

struct LayoutPages {
  sheetgen::SheetTemplate sheet;
  std::array<cv::Mat, 2> bgr;  // front, back as printed
  std::array<cv::Mat, 2> bgra; // as the scanner hands them over
  std::array<cv::Mat, 2> grey; // as the editor keeps them
};

// The six built-in layouts by name.
const std::vector<std::string> &LayoutNames();
const LayoutPages &PagesOf(const std::string &layout);
