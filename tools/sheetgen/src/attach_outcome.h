// The attach result the recognition library gives a sheet, worked out from what happened to
// its anchors and corners. It follows the library's registration rules: anchors are searched
// only on pages with something to read, at most one anchor per page quarter is used, and a
// page counts as registered with three anchors or with every anchor it has.
#pragma once

#include <array>
#include <vector>

#include "sheetgen/sheet_template.h"

namespace sheetgen {

constexpr int kAttachDogEar = 131073;
constexpr int kAttachFrontAnchor = 69906;
constexpr int kAttachBackAnchor = 69907;
constexpr int kAttachBothAnchor = 69908;
constexpr int kPageNoAnchor = 69905;

// present[i]: anchor i of the page can be found near its place.
int ExpectedPageCode(const PageGeometry &page, const std::vector<bool> &present);

int ExpectedAttachCode(const SheetTemplate &sheet, const std::array<std::vector<bool>, 2> &present,
                       bool foldedCorner);

} // namespace sheetgen
