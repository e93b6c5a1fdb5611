// What leaves the library after an attach: encoded page images, collected answers, release.
#pragma once

#include <string>
#include <vector>

#include "Quillon.h"
#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// The output image of a page (the colour one for colour-scan templates), encoded with the
// extension's format and parameters, or raw (one byte a pixel, its first channel) without an
// extension. 0, -1 bad page or encoding failure, -2 nothing to encode.
int EncodePageImage(const std::vector<TemplatePage> &pages, const std::vector<PaperSlot> &papers,
                    int page, const std::string &extension, std::string &out,
                    const std::vector<int> &parameters);
// The front's choice groups with their marks, appended to answer and sorted by group index.
void CollectAnswers(const std::vector<PaperSlot> &papers, Answer_ &answer);
// Releases every slot's images and drops the slots. 0.
int DetachPages(std::vector<PaperSlot> &papers);
// Drops what the template pages keep between sheets.
void ClearPageCache(std::vector<TemplatePage> &pages);

} // namespace quillon
