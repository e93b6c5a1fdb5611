// A page through a document scanner: placement on the glass, optics, paper and sensor.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "random.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/truth.h"

namespace sheetgen {

// Everything decided about one page's scan before it is made.
struct ScanPlan {
  int dpi = 200;
  double skewRadians = 0.0;
  double scale = 1.0;
  double shiftXMm = 0.0;
  double shiftYMm = 0.0;
  double keystoneX = 0.0; // perspective terms, relative to the scan size
  double keystoneY = 0.0;
  double borderMm = 0.0; // scanner frame beyond the paper on every side
  int turn = 0;          // clockwise degrees: 0, 90, 180, -90
  bool darkBorder = false;
  cv::Vec3d tone{1.0, 1.0, 1.0};
  std::array<double, 4> light{1.0, 1.0, 1.0, 1.0}; // illumination at the four corners
  double noise = 0.0;
  double blur = 0.0;
  bool grainAfterBlur = false; // the noise is added after the blur, not before
  Corner fold = Corner::None;
  std::uint64_t noiseSeed = 0;
  // Template pixels to where the printer put them on the paper (the page's edges stay).
  cv::Matx33d print = cv::Matx33d::eye();
  // A shadow band along one edge of the upright scan: the page's grey times `factor` over
  // `share` of the page's width or height, rising to full light over `softMm`. A band that
  // starts `start` of the page away from the edge rises to full light on both sides.
  enum class Edge { None, Left, Top, Right, Bottom } shadowEdge = Edge::None;
  double shadowShare = 0.0;
  double shadowStart = 0.0;
  double shadowFactor = 1.0;
  double shadowSoftMm = 0.0;
  // Dust on the scanner's glass: lines along the feed (the stored scan's columns) down the whole
  // scan, each through a point of the page in template pixels.
  struct Streak {
    cv::Point2d through;
    int widthPx = 1;
    double grey = 255.0;
  };
  std::vector<Streak> streaks;
  // Correction fluid on the paper (a mask in template pixels, empty for none): it reflects
  // `fluidGain` times the light the paper does, up to white.
  cv::Mat fluid;
  double fluidGain = 1.0;
};

// The printer's shift, scale and turn of one page's print (identity when the profile asks for
// none), damped until anchors and title move at most three quarters of `limit` template pixels.
cv::Matx33d PlanPrint(const Profile &profile, Random &random, const SheetTemplate &sheet, int side,
                      double limit);
// The page as printed with that placement, on white paper.
cv::Mat ApplyPrint(const cv::Mat &page, const cv::Matx33d &print);

// Draws the random parts of a plan for one page; the sheet-wide choices (resolution, turn,
// border, fold) are set by the caller afterwards.
ScanPlan PlanScan(const Profile &profile, Random &random);

// Shrinks the placement jitter until every anchor, the title and the page corners (the print's
// anchors and title where the printer put them) land within
// `limit` template pixels of their place once the scan is scaled back to the template's size,
// as the library's search windows expect.
void BoundDisplacement(ScanPlan &plan, const SheetTemplate &sheet, int side, double limit);

// Template pixels to pixels of the stored scan, and the scan's size.
cv::Matx33d ScanMatrix(const ScanPlan &plan, const SheetTemplate &sheet, cv::Size &scanSize);

// Makes the scan of a printed page (8-bit BGR in template geometry).
cv::Mat SimulateScan(const cv::Mat &printed, const SheetTemplate &sheet, const ScanPlan &plan);

// PNG for quality 0, else JPEG at that quality.
std::vector<uchar> EncodeScan(const cv::Mat &scan, int jpegQuality);

} // namespace sheetgen
