// The page loops: register both stored pages against their template pages and fold the codes.
#pragma once

#include <functional>
#include <vector>

#include <json/value.h>

#include "Quillon.h"
#include <quillon/page_registration.h>
#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// The registration of one page, given its bound context, the title shift and the page index.
using RegisterOnePage = std::function<int(RegistrationContext &, const int shift[2], int page)>;

// Registers every stored page with registerPage: each slot gets its matched and output images
// and gives its straightened page back; images gets a null entry under "Img" per page. 0, -1 or
// an anchor or folded-corner code.
int RunPageLoop(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                Json::Value &images, bool colour, const RegisterOnePage &registerPage);
// The loop with the standard grey or colour registration.
int RegisterPages(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                  Json::Value &images, bool colour);

// Folds the two page codes of a sheet into the sheet's attach code.
int FoldPageCodes(int front, int back);

} // namespace quillon
