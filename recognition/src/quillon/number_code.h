// Reading the printed barcode of the front page into the result document.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// Reads the barcode in page 0's barcode box on the registered front; the text goes to the
// result's "barcode" value and to barcode, which is emptied first. 0, or -1 when nothing was
// read or the result has no barcode member.
int ReadNumberCode(const std::vector<TemplatePage> &pages, const std::vector<PaperSlot> &papers,
                   int useZxing, Json::Value &result, std::string &barcode);

} // namespace quillon
