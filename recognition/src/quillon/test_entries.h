// Test entries: which scan is the front by the title block, the attach they share, and the
// registered pages dumped.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "Quillon.h"
#include <quillon/paper_slot.h>
#include <quillon/sheet_attach.h>
#include <quillon/template_model.h>

namespace quillon {

// Which scan holds the front's title block and how it is turned: 0 with scanIndex (1 or 2) and
// angle set, else -1 or the title-block outcome. The result document starts again from config.
int IdentifyFrontTest(const std::vector<TemplatePage> &pages, const Json::Value &config,
                      std::vector<PaperSlot> &papers, Json::Value &result, int count,
                      const IMAGE_INFO scans[], int &scanIndex, int &angle);
// The attach of the test entries: identified by the title block, no title read, the back
// never given the template's extra half turn. 0 or -1.
int AttachPagesTest(const SheetScans &sheet, const std::vector<TemplatePage> &pages,
                    const Json::Value &config, std::vector<PaperSlot> &papers, Json::Value &result,
                    TitleCorrelator &correlator);
// Registers the attached pages into document, writes the registered pages to the two paths
// and gives document back as compact text. The page loop's result.
int DumpCorrectionTest(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                       Json::Value &document, std::string &out, const std::string &frontPath,
                       const std::string &backPath);

} // namespace quillon
