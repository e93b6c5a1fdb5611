// Small answer sheets drawn with OpenCV for the set-up and registration tests: a template (text
// and two page images) and scans of it under a known geometric transform.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "Quillon.h"

namespace drawn {

struct SheetOptions {
  int dpi = 200;
  bool subjective = false; // the front has a subjective answer area
  bool redPrint = false;   // print in red instead of black
};

struct DrawnTemplate {
  std::string text;                          // the template text
  cv::Mat pages[2];                          // BGRA page images
  std::vector<cv::Rect> anchors[2];          // anchor squares
  std::vector<cv::Point2d> optionCentres[2]; // centres of every option box
  cv::Rect title;                            // the front's title area
};

DrawnTemplate DrawTemplate(const SheetOptions &options);

// Template to scan: turn by degrees about the page centre, scale about the centre, then shift.
struct ScanTransform {
  double degrees = 0.0;
  double scale = 1.0;
  double shiftX = 0.0;
  double shiftY = 0.0;
};
cv::Mat ScanMatrix(const ScanTransform &transform, const cv::Size &page);

struct ScanFaults {
  bool foldedCorner = false;      // the top-right corner folded over (black)
  std::vector<int> erasedAnchors; // anchors printed too pale to be seen
  // Anchors printed this far from their place (index, offset).
  std::vector<std::pair<int, cv::Point>> movedAnchors;
};

// The page as a scanner would deliver it: BGRA, same size, white outside the paper.
cv::Mat ScanPage(const cv::Mat &page, const std::vector<cv::Rect> &anchors,
                 const ScanTransform &transform, const ScanFaults &faults = {});

// An IMAGE_INFO over a BGRA image (which must stay alive and continuous).
IMAGE_INFO Record(const cv::Mat &bgra);

// Page images read the way the library reads them.
cv::Mat Grey(const cv::Mat &bgra);

} // namespace drawn
