// Scans that cannot be a sheet of the template, told apart before any matching: the same page
// given twice, and a page with no paper content (all black, or blank where the template prints).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/template_model.h>

namespace quillon {

// How unlike two grey pages look: the mean grey difference of the two shrunk to a small
// likeness, so a page re-encoded, rescanned at another size or touched here and there stays
// close to 0, while the two sides of a sheet lie far apart.
double PageDifference(const cv::Mat &first, const cv::Mat &second);
// Below this difference the second page is the first again: one page given as front and back.
constexpr double kSamePageDifference = 3.0;

// Why a grey scan shows no paper content, in words; empty when it shows some. A blank page is
// refused only when every page of the template has something printed to find.
std::string PaperContentFault(const cv::Mat &grey, const std::vector<TemplatePage> &pages);

} // namespace quillon
