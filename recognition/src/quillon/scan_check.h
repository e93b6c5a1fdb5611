// Scans that cannot be a sheet of the template, told apart before any matching: the same page
// given twice, and a page with no paper content (all black, or blank where the template prints).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/template_model.h>

namespace quillon {

// How unlike two grey pages look, both shrunk to a small likeness: the mean grey difference,
// which a page re-encoded, rescanned or touched here and there keeps close to 0 while the two
// sides of a sheet lie far apart, and the likeness pixels that differ as print or a mark does.
struct PageLikeness {
  double dDifference = 255.0;
  int nMarkedDifferences = 0;
};
PageLikeness ComparePages(const cv::Mat &first, const cv::Mat &second);
// A grey page shrunk to the small likeness ComparePages compares; empty for an empty page.
cv::Mat PageLikenessOf(const cv::Mat &page);
// The mean grey difference of two likenesses.
double LikenessDifference(const cv::Mat &first, const cv::Mat &second);
// Below this difference the second page may be the first again.
constexpr double kSamePageDifference = 3.0;
// Whether the second page is the first again: one page given as front and back. Two fronts of
// one layout, or of layouts that differ in a few questions, can lie as close on the whole; what
// one prints or shows marked where the other does not tells them apart.
bool SamePage(const PageLikeness &likeness);

// Why a grey scan shows no paper content, in words; empty when it shows some. A blank page is
// refused only when every page of the template has something printed to find.
std::string PaperContentFault(const cv::Mat &grey, const std::vector<TemplatePage> &pages);

} // namespace quillon
