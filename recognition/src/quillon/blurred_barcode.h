// The last reads of a barcode box the regular attempts could not decode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/barcode_reader.h>

namespace quillon {

// Decides when the reads of differently prepared images of one box settle its text: at once
// for a QR code, at the second equal text for any other symbology.
class BarcodeAgreement {
public:
  // The settled text, or nothing yet.
  std::optional<std::string> Add(const BarcodeResult &read);

private:
  std::vector<std::string> m_linearTexts;
};

// Reads a barcode whose modules a low-resolution, blurred scan has run together: the box is
// enlarged and binarised against its local background (QR modules) or sharpened across the bars
// (linear codes), and each prepared image is read once by zbar. A QR code corrects its own
// errors, so one read is taken; a linear code's check character can pass a misread, so its text
// is taken only when two differently prepared images give it. Nothing when neither holds.
// An earlier read still to be confirmed, when given, counts as the first of two.
std::optional<std::string> ReadBlurredBarcode(const cv::Mat &region,
                                              const BarcodeResult *unconfirmed = nullptr);

// Whether the read's symbology has no check character that zbar verifies, so that a misread
// passes unnoticed.
bool CarriesNoCheck(const BarcodeResult &read);

} // namespace quillon
