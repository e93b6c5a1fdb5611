// The examinee's printed exam number: Code 128 or QR symbols drawn into the barcode box.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "sheetgen/layout.h"
#include "sheetgen/sheet_template.h"

namespace sheetgen {

// One pixel per module, 0 for dark and 255 for light modules, without quiet zone.
cv::Mat EncodeSymbol(ExamNumberKind kind, const std::string &text);

// Draws the symbol centred in the box, with its quiet zone, and the digits under a Code 128
// symbol. Throws std::invalid_argument when the symbol does not fit the box.
void DrawBarcode(cv::Mat &page, const TemplateRect &box, ExamNumberKind kind,
                 const std::string &text, int dpi);

} // namespace sheetgen
