// One generated answer sheet: the blank template pages, a filled-in sheet, its scans and
// its truth, in memory.
#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "sheetgen/profile.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/truth.h"

namespace sheetgen {

// The blank printed pages (front, back), 8-bit BGR at the template's resolution.
std::array<cv::Mat, 2> RenderTemplatePages(const SheetTemplate &sheet);

struct GeneratedSheet {
  std::array<cv::Mat, 2> printed; // front and back as filled in, before scanning
  std::array<cv::Mat, 2> scans;   // in scanning order, 8-bit BGR
  SheetTruth truth;
};

// Sheet `index` of a corpus; depends only on the corpus seed, the profile and the index.
GeneratedSheet MakeSheet(const SheetTemplate &sheet, const std::array<cv::Mat, 2> &blankPages,
                         const Profile &profile, std::uint64_t corpusSeed, int index);

} // namespace sheetgen
