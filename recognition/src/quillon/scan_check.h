// Scans that cannot be a sheet of the template, told apart before any matching: the same page
// given twice, and a page with no paper content (all black, or blank where the template prints).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Quillon.h"
#include <quillon/template_model.h>

namespace quillon {

// True when both records hold the same pixels: one page given as front and back.
bool IsSameScan(const IMAGE_INFO &first, const IMAGE_INFO &second);

// Why a grey scan shows no paper content, in words; empty when it shows some. A blank page is
// refused only when every page of the template has something printed to find.
std::string PaperContentFault(const cv::Mat &grey, const std::vector<TemplatePage> &pages);

} // namespace quillon
