// The sheet layouts the analysis is tested on, placed and printed, made once per test program:
// the blank pages the template editor would scan, as BGRA and as the grey it keeps.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "sheetgen/layout.h"
#include "sheetgen/sheet_template.h"

struct LayoutPages {
  sheetgen::SheetTemplate sheet;
  std::array<cv::Mat, 2> bgr;  // front, back as printed
  std::array<cv::Mat, 2> bgra; // as the scanner hands them over
  std::array<cv::Mat, 2> grey; // as the editor keeps them
};

// A built-in layout by name, or a print of one: "NAME@DPI" at another resolution, "+round",
// "+oval" or "+box" bubbles, "+bubble-write-ins" write-in boxes as large as a cell,
// "+write-ins-off-N" write-ins close above the grid, N % of its pitch off it, "+bold-title" bold
// titles (a Chinese one on the front, a Latin one on the back), "+group-gap-G" the grid's columns
// in groups of four, G mm more apart between groups, "+grey-N" bubbles printed in grey N, in
// that order (e.g. "letter-80-digital@200+box").
sheetgen::LayoutSpec TestLayout(const std::string &name);

// Every built-in layout (the generator's list) and the prints the analysis must read as well:
// round and oval bubbles on A4 and A3, write-in boxes as large as the cells above a grid,
// write-ins 10 to 60 % of the grid's pitch off its lattice, and bold titles of 32 and 43 px.
const std::vector<std::string> &LayoutNames();
const LayoutPages &PagesOf(const std::string &layout);

// A layout's name as a test's name.
std::string TestNameOf(std::string layout);
