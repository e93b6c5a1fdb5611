// Page identification of an attached sheet.
#pragma once

#include <opencv2/core/mat.hpp>

#include "template_model.h"

namespace quillon {

// One candidate of page identification.
struct TitleMatch {
  int nAngle = 0; // quarter turn applied to the scan: 0, 90 (clockwise), 180 or -90
  int nScan = 0;  // 1 the first scan, 2 the second
  TemplateRect rcFound;
  int nShiftX = 0;
  int nShiftY = 0;
  double dScore = 0.0;
};

// Finds template page 0's title crop near its place on a turned grey scan: fills rcFound and
// dScore. Raises the image library's exception when the clipped search window is smaller than
// the crop or there is no crop.
int MatchTitleArea(const cv::Mat &scan, const TemplatePage &page0, TitleMatch &match);

// Folds the two page codes of a sheet into the sheet's attach code.
int FoldPageCodes(int front, int back);

} // namespace quillon
