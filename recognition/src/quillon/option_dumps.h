// Option test dumps: the option boxes as located on a sheet, and the marks of a given layout.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "Quillon.h"
#include <quillon/paper_slot.h>
#include <quillon/template_model.h>
#include <quillon/title_correlation.h>

namespace quillon {

// Attaches the scans as given (scan 1 the front, unturned), locates every option box of both
// pages and writes their places as JSON beside each picture path (its extension replaced by
// "json"); the pictures become the drawn pages. -1 when the attach failed, else what the last
// dump's write gave: its bytes, or minus the system error.
int DumpOptionRects(const std::vector<TemplatePage> &pages, const Json::Value &config,
                    std::vector<PaperSlot> &papers, Json::Value &result,
                    TitleCorrelator &correlator, const std::string &frontPath,
                    const std::string &backPath, int count, const IMAGE_INFO scans[]);
// Attaches the scans as given, judges the option boxes of layoutText and gives page 0 of the
// result with its marks as compact text; picturePath gets the drawn front. 0 or -1.
int DumpOptionResults(const std::vector<TemplatePage> &pages, const Json::Value &config,
                      std::vector<PaperSlot> &papers, Json::Value &result,
                      TitleCorrelator &correlator, const std::string &picturePath,
                      const std::string &layoutText, std::string &out, int count,
                      const IMAGE_INFO scans[]);

} // namespace quillon
