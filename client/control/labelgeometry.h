// Geometry both label printers share: millimetres to dots, fitting the exam-number barcode
// and grouping the labels by exam room.
#pragma once

#include <records.h>

#include <string>
#include <vector>

namespace LabelGeometry {

// mm / 25.4 x dpi, rounded half away from zero; callers truncate it.
double MmToDots(double millimetres, double dotsPerInch);

struct BarcodeFit {
  int x = 0;
  int moduleWidth = 0;
};

// Centres a Code 128 barcode of the text on a label `width` dots wide, with a 2 mm quiet
// zone; a text with anything but digits starts at x 20.
BarcodeFit FitBarcode(const std::string &text, int width, int dpi);

// Up to 5 labels are one group; from 6 on, a group starts wherever the exam room changes.
std::vector<std::vector<_STUDENT_LABEL>> GroupLabels(const std::vector<_STUDENT_LABEL> &labels);

// Barcode height in dots for a label height in mm.
int BarcodeHeight(int labelHeightMm);

} // namespace LabelGeometry
