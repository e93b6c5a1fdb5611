// Attach for template checking: the sheet is attached as on the grey path, and the template's
// regions and the two area lists are rewritten into the scanned sheet's geometry.
#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include <opencv2/imgproc.hpp>

#include <quillon/corrected_attach.h>
#include <quillon/page_loop.h>
#include <quillon/region_remap.h>

namespace quillon {

namespace {

// Template pixels to pixels of a scan once it is turned upright: a pure scale, taken over the
// scan's transposed size when it lies across the template.
cv::Mat SheetScaleMatrix(int templateWidth, int templateHeight, int scanWidth, int scanHeight,
                         int baseAngle) {
  const float sheetWidth = static_cast<float>(baseAngle == 0 ? scanWidth : scanHeight);
  const float sheetHeight = static_cast<float>(baseAngle == 0 ? scanHeight : scanWidth);
  const cv::Point2f from[3] = {{0.0f, 0.0f},
                               {0.0f, static_cast<float>(templateHeight)},
                               {static_cast<float>(templateWidth), 0.0f}};
  const cv::Point2f to[3] = {{0.0f, 0.0f}, {0.0f, sheetHeight}, {sheetWidth, 0.0f}};
  return cv::getAffineTransform(from, to);
}

} // namespace

int AttachPagesCorrection(const SheetScans &sheet, const std::vector<TemplatePage> &pages,
                          const Json::Value &config, std::vector<PaperSlot> &papers,
                          Json::Value &result, TitleCorrelator &correlator,
                          const CorrectionTexts &texts, int &angle, int &swapped,
                          std::array<cv::Mat, 2> &sheetScales) {
  sheetScales = {};
  AttachSteps steps;
  steps.bReadTitle = false; // template checking never reads the title
  const AttachOutcome attached =
      AttachSheet(sheet, steps, pages, config, papers, result, correlator);
  const SheetIdentification &identification = attached.identification;
  if (attached.code < 0 || !identification.bDone)
    return attached.code < 0 ? -1 : 0;
  // Each page keeps the size of the scan it came from; the areas follow their page.
  const TemplatePage &page0 = pages[0];
  const IMAGE_INFO &front = sheet.scans[identification.best.nScan - 1];
  const IMAGE_INFO &back = sheet.scans[2 - identification.best.nScan];
  const int base = identification.nBaseAngle;
  const cv::Mat frontScale =
      SheetScaleMatrix(page0.m_nWidth, page0.m_nHeight, front.nWidth, front.nHeight, base);
  const cv::Mat backScale =
      SheetScaleMatrix(page0.m_nWidth, page0.m_nHeight, back.nWidth, back.nHeight, base);
  RemapTemplateRegions(frontScale, texts.templateText, texts.secretAreaText, texts.locationText,
                       -1);
  if (cv::norm(frontScale, backScale, cv::NORM_INF) > 0.0) {
    // Both scales fix the origin, so the back's scale after the front's inverse is a product.
    cv::Mat frontToBack;
    cv::invertAffineTransform(frontScale, frontToBack);
    frontToBack = backScale(cv::Rect(0, 0, 2, 2)) * frontToBack;
    RemapTemplateRegions(frontToBack, texts.templateText, texts.secretAreaText, texts.locationText,
                         1);
  }
  sheetScales = {frontScale, backScale}; // only once the texts hold sheet coordinates
  angle = identification.best.nAngle;
  swapped = identification.best.nScan == 2 ? 1 : 0;
  return 0;
}

int RegisterPagesCorrection(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                            Json::Value &images, const CorrectionTexts &texts,
                            const std::array<cv::Mat, 2> &sheetScales) {
  return RunPageLoop(pages, papers, images, false,
                     [&](RegistrationContext &context, const int shift[2], int page) {
                       return context.RegisterPageCorrection(
                           shift, texts.templateText, texts.secretAreaText, texts.locationText,
                           page, sheetScales[page == 0 ? 0 : 1]);
                     });
}

} // namespace quillon
