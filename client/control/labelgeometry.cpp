/*
 * Computes label geometry in printer dots and splits a job into groups, without keeping any state.
 */
#include <control/labelgeometry.h>

#include <algorithm>
#include <cmath>

namespace LabelGeometry {

double MmToDots(double millimetres, double dotsPerInch) {
  return std::round(millimetres / 25.4 * dotsPerInch);
}

BarcodeFit FitBarcode(const std::string &text, int width, int dpi) {
  const int n = static_cast<int>(text.size());
  // Code set C packs two digits a symbol; an odd length costs a code switch besides.
  const int symbols = n % 2 == 0 ? n / 2 : n / 2 + 2;
  // A symbol is 11 modules wide; start, check and stop add 11 + 11 + 13 = 35. Ten digits give 5
  // symbols and 90 modules.
  const int modules = symbols * 11 + 35;
  const int quiet = static_cast<int>(MmToDots(2.0, dpi));
  BarcodeFit fit;
  // Whole dots only, rounded down: 400 dots at 203 dpi leave 400 - 2 * 16 = 368, so 90 modules get
  // 4 dots each and x is 200 - 180 = 20.
  fit.moduleWidth = (width - 2 * quiet) / modules;
  fit.x = width / 2 - fit.moduleWidth * modules / 2;
  if (std::any_of(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }))
    fit.x = 20;
  return fit;
}

std::vector<std::vector<_STUDENT_LABEL>> GroupLabels(const std::vector<_STUDENT_LABEL> &labels) {
  std::vector<std::vector<_STUDENT_LABEL>> groups;
  if (labels.empty())
    return groups;
  if (labels.size() <= 5) {
    groups.push_back(labels);
    return groups;
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    // Only neighbours are compared, so the labels must arrive ordered by room; a room that comes
    // back later opens another group.
    if (i == 0 || labels[i].examRoomNo != labels[i - 1].examRoomNo)
      groups.emplace_back();
    groups.back().push_back(labels[i]);
  }
  return groups;
}

int BarcodeHeight(int labelHeightMm) {
  switch (labelHeightMm) {
  case 15:
    return 50;
  case 30:
    return 140;
  default:
    return 85;
  }
}

} // namespace LabelGeometry
