// Attach for template checking: the sheet is attached as on the grey path, and the template's
// regions and the two area lists are rewritten into the scanned sheet's geometry.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include <quillon/paper_slot.h>
#include <quillon/sheet_attach.h>
#include <quillon/template_model.h>

namespace quillon {

// The three texts template checking rewrites in place: template, secret areas, locations.
struct CorrectionTexts {
  std::string &templateText;
  std::string &secretAreaText;
  std::string &locationText;
};

// The grey attach without title reading; when the pages were identified the texts are brought
// to the sheet's size, angle and swapped say how the front lay and sheetScales holds the
// template-to-scan scale of front and back (empty otherwise). 0 or -1.
int AttachPagesCorrection(const SheetScans &sheet, const std::vector<TemplatePage> &pages,
                          const Json::Value &config, std::vector<PaperSlot> &papers,
                          Json::Value &result, TitleCorrelator &correlator,
                          const CorrectionTexts &texts, int &angle, int &swapped,
                          std::array<cv::Mat, 2> &sheetScales);
// Its page loop: where anchors carried the fit, each page's regions of the texts follow the
// sheet. 0, -1 or an anchor or folded-corner code.
int RegisterPagesCorrection(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                            Json::Value &images, const CorrectionTexts &texts,
                            const std::array<cv::Mat, 2> &sheetScales);

} // namespace quillon
