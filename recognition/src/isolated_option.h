// Judging one single box (absent, discipline, volume, course, elective) by absolute fill ratios.
#pragma once

#include <opencv2/core/mat.hpp>

#include "template_model.h"

namespace quillon {

// Pixels at or below this grey count as dark in a single box.
constexpr int kIsolatedDarkGrey = 209;
// A filled box keeps at most this share of paper-white pixels.
constexpr double kMostBrightRatio = 0.4;

// The least share of near-dark pixels of a filled box in mode 0 or 1; a negative value for any
// other mode.
double NearDarkMinimum(int mode);

// Share of dark pixels in the located and shrunk box: 0 with nothing to count, -1 when the box
// cannot be located.
double BoxDarkRatio(const cv::Mat &image, const TemplateRect &box, TemplateRect &located);

// Fills dBrightRatio, dNearDarkRatio and dInkGrey of the option from its rcFound, against the
// page's blank level. 0.
int AnalyseBoxFill(const cv::Mat &image, OptionBox &option, double blankLevel);

// 2 (upper fill level), 1 (lower) or 0 from the three measures.
int DecideIsolatedFill(double darkRatio, double brightRatio, double nearDarkRatio,
                       double nearDarkMinimum, double fillLow, double fillHigh);

} // namespace quillon
