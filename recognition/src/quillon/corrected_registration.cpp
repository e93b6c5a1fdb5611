// The registration variant of template checking: the page is registered as usual (without the
// perspective step) and, where anchors carried an affine fit, the page's regions in the caller's
// texts follow the sheet.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/page_registration.h>
#include <quillon/region_remap.h>

namespace quillon {

namespace {

cv::Matx33d Homogeneous(const cv::Mat &affine) {
  cv::Mat m;
  affine.convertTo(m, CV_64F);
  return {m.at<double>(0, 0),
          m.at<double>(0, 1),
          m.at<double>(0, 2),
          m.at<double>(1, 0),
          m.at<double>(1, 1),
          m.at<double>(1, 2),
          0.0,
          0.0,
          1.0};
}

// Template pixels to sheet pixels: back through the registration onto the template-sized page,
// then out to the scanned sheet. The texts already hold sheet coordinates, so the map is taken
// in sheet coordinates: sheetScale * inverse(registration) * inverse(sheetScale).
cv::Mat RegionMapInSheetGeometry(const cv::Mat &registration, const cv::Mat &sheetScale) {
  cv::Mat inverse;
  cv::invertAffineTransform(registration, inverse);
  if (sheetScale.empty())
    return inverse;
  const cv::Matx33d scale = Homogeneous(sheetScale);
  const cv::Matx33d map = scale * Homogeneous(inverse) * scale.inv();
  return (cv::Mat_<double>(2, 3) << map(0, 0), map(0, 1), map(0, 2), map(1, 0), map(1, 1),
          map(1, 2));
}

} // namespace

int RegistrationContext::RegisterPageCorrection(const int shift[2], std::string &templateText,
                                                std::string &secretAreaText,
                                                std::string &locationText, int pageIndex,
                                                const cv::Mat &sheetScale) {
  if (!m_page || !m_paperImage || m_paperImage->empty() || !m_matchedImage || !m_outImage)
    return -1;
  const bool folded = HasFoldedCorner(*m_paperImage);
  const RegistrationPlan plan =
      PlanRegistration(*m_page, *m_paperImage, shift, PlanVariant::Correction);
  if (plan.anchorFit)
    RemapTemplateRegions(RegionMapInSheetGeometry(plan.transform.matrix, sheetScale), templateText,
                         secretAreaText, locationText, pageIndex);
  ApplyTransform(plan.transform, *m_paperImage, *m_matchedImage);
  cv::cvtColor(*m_matchedImage, *m_outImage, cv::COLOR_GRAY2BGR);
  DrawAnchorOutlines(plan.anchors, m_page->m_bNoAnchor, *m_outImage);
  // A sheet of another layout is refused here as by recognition, not rewritten into.
  return PrintCheckedCode(*m_page, *m_matchedImage, plan.anchors.size(),
                          PageCode(folded, plan.anchors.size(), plan.gathered));
}

} // namespace quillon
