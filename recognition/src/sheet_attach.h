// Page identification of an attached sheet.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

#include "image_pool.h"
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
  // Title-block identification only.
  double dMean = 0.0; // mean grey of the block found
  double dInk = 0.0;  // ink pixels of the block found
  double dWidthRatio = 0.0;
  double dHeightRatio = 0.0;
  bool bBarcode = false; // the template's barcode was read on this candidate
  std::string strBarcode;
};

// How an attach identifies, turns and stores the two pages.
struct AttachSteps {
  bool bColour = false;      // keep colour copies too (colour-scan templates)
  bool bReadTitle = true;    // grey path: read the front's title and compare it
  bool bTitleBlocks = false; // identify by the title's text block instead of the title crop
  bool bTurnBack = true;     // honour the template's isRotate
};

// What the automatic identification chose, for callers that report it.
struct SheetIdentification {
  bool bDone = false;
  int nBaseAngle = 0;
  TitleMatch best;
};

// Scales image (in place of its pointer) to size with bilinear interpolation; false when no
// pool image could be made.
bool ScalePoolImage(cv::Mat *&image, PoolMatHolder &holder, cv::Size size);

// Finds template page 0's title crop near its place on a turned grey scan: fills rcFound and
// dScore. Raises the image library's exception when the clipped search window is smaller than
// the crop or there is no crop.
int MatchTitleArea(const cv::Mat &scan, const TemplatePage &page0, TitleMatch &match);

// Folds the two page codes of a sheet into the sheet's attach code.
int FoldPageCodes(int front, int back);

} // namespace quillon
