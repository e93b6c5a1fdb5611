// What the examinee writes on a sheet, decided first and then drawn, so the truth is exactly
// what was drawn.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "random.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/truth.h"

namespace sheetgen {

struct SheetContent {
  std::string examNumber;
  bool blank = false;
  bool blankNumber = false; // neither grid cells filled nor barcode printed
  bool pencil = false;      // marks and grid cells filled with a light pencil
  double pencilShare = 0.0; // the pencil marks' grey on the paper; 0 for the usual range
  bool heavy = false;       // marks and grid cells filled hard, over their outlines
  std::array<std::vector<TemplateRect>, 2> whitedOut; // bubbles whose print is whited out
  std::array<PageTruth, 2> pages;
};

// Unique per index within a corpus, with the layout's digit count.
std::string ExamNumberFor(int index, int digits);

SheetContent ChooseContent(const SheetTemplate &sheet, const Profile &profile, Random &random,
                           int index, bool blank);

// Draws the marks, the filled number grid and the printed barcode onto the page copies.
void DrawContent(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                 const SheetContent &content, Random &random);

} // namespace sheetgen
