// The last reads of a barcode box the regular attempts could not decode.
#pragma once

#include <optional>
#include <string>
#include <utility>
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

// How many scan lines read each text. zbar's quality figure of a linear code counts the lines
// that read it, and each text it read is one result.
class LineVotes {
public:
  void Add(const std::vector<BarcodeResult> &reads);
  bool Holds(const std::string &text) const;
  // Whether the lines read more than one text.
  bool Disagree() const { return m_lines.size() > 1; }
  // The text read on clearly more lines than all others together; nothing when none is.
  std::optional<std::string> ClearMajority() const;

private:
  std::vector<std::pair<std::string, int>> m_lines;
};

// Whether one read settles the box: a QR code, which corrects its own errors, or a single text
// read on so many lines that a misread passing the check character on a few could not outvote it.
bool SettledOnManyLines(const std::vector<BarcodeResult> &reads);

// Reads a barcode whose modules a low-resolution, blurred scan has run together: the box is
// enlarged and binarised against its local background (QR modules) or sharpened across the bars
// (linear codes), and each prepared image is read once by zbar. A QR code corrects its own
// errors, so one read is taken; a linear code's check character can pass a misread, so its text
// is taken only when two differently prepared images give it. Nothing when neither holds.
// An earlier read still to be confirmed, when given, counts as the first of two.
std::optional<std::string> ReadBlurredBarcode(const cv::Mat &region,
                                              const BarcodeResult *unconfirmed = nullptr);

// Adds the lines of every prepared image of ReadBlurredBarcode to the votes.
void ReadEveryBlurredPreparation(const cv::Mat &region, LineVotes &votes);

// Whether the read's symbology has no check character that zbar verifies, so that a misread
// passes unnoticed.
bool CarriesNoCheck(const BarcodeResult &read);

} // namespace quillon
