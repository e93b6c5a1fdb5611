// Page identification of an attached sheet.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "Quillon.h"
#include <quillon/image_pool.h>
#include <quillon/paper_slot.h>
#include <quillon/template_model.h>
#include <quillon/title_correlation.h>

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

// The two scans of a sheet as the caller hands them over. With hint 0 or 1 the caller names the
// front scan and the turns of both, and nothing is identified.
struct SheetScans {
  int count = 0;
  const IMAGE_INFO *scans = nullptr;
  int hint = -1;
  int rotation0 = 0;
  int rotation1 = 0;
};

// Title scores: below kLeastTitleScore no scan shows the title; below kDoubtfulTitleScore
// the title may be a look-alike on an unrelated page, and its text decides first.
constexpr double kLeastTitleScore = 0.28;
constexpr double kDoubtfulTitleScore = 0.45;
// A second scan scoring at least this share of the front's at the title's place is a front too.
constexpr double kSecondFrontShare = 0.8;

// The result of an attach: 0, -1 or RECOG_ERR_TITLE_MISMATCH, and what identification chose.
struct AttachOutcome {
  int code = -1;
  SheetIdentification identification;
  // A mismatch on a doubtful title: the sheet is not this exam's, whatever its pages show.
  bool bTitleMismatchFirst = false;
};

// Identifies front and back (unless the scans say), turns and scales both to the template and
// stores them in the slots, which get the template's groups afresh; the result document starts
// again from the template's. The grey path then reads the front's title (steps.bReadTitle).
AttachOutcome AttachSheet(const SheetScans &sheet, const AttachSteps &steps,
                          const std::vector<TemplatePage> &pages, const Json::Value &config,
                          std::vector<PaperSlot> &papers, Json::Value &result,
                          TitleCorrelator &correlator);

// Scales image (in place of its pointer) to size with bilinear interpolation; false when no
// pool image could be made.
bool ScalePoolImage(cv::Mat *&image, PoolMatHolder &holder, cv::Size size);

// Finds template page 0's title crop near its place on a turned grey scan: fills rcFound and
// dScore. Raises the image library's exception when the clipped search window is smaller than
// the crop or there is no crop.
int MatchTitleArea(const cv::Mat &scan, const TemplatePage &page0, TitleMatch &match);

} // namespace quillon
