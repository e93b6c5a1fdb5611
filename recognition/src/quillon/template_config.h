// Reading the template text (PageConfigJson) and the template images into template pages.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "Quillon.h"
#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// Parses the text into config and appends one page per element of it. 0, or -1 when the text
// is not JSON. A member of a type that cannot be converted throws Json::LogicError.
int ParseTemplateConfig(const std::string &text, std::vector<TemplatePage> &pages,
                        Json::Value &config);

// [left, top, right, bottom] from the first four numbers of an array; missing ones read 0.
TemplateRect ReadJsonRect(const Json::Value &value);

// Numbers rows (nRow, nColumn) and returns the smallest gap between neighbours in a row, or
// 25535 when no row has two boxes; the mean of the gaps goes to meanGap.
int NumberOptionRows(std::vector<OptionBox> &boxes, double &meanGap);
// The same over columns, without numbering; leaves the boxes column by column.
int MeasureOptionColumns(std::vector<OptionBox> &boxes, double &meanGap);

// The pool base size for an input size: (4000, 3000) gives (5200, 4500).
void ComputePoolBaseSize(int width, int height, int out[2]);

// Sets the pool base and takes the two template images as grey pool images, without
// calibrating. 0, or -1 as TakeTemplateImages.
int TakeTemplateGreys(std::vector<TemplatePage> &pages, int count, const IMAGE_INFO images[],
                      int poolBase[2]);
// Sets the pool base, takes the two template images as grey pool images, checks that every
// region lies on its page and calibrates the pages. 0, or -1 (with the reason refused) for a
// count or page count other than 2, a refused image record or a region off its page.
int TakeTemplateImages(std::vector<TemplatePage> &pages, int count, const IMAGE_INFO images[],
                       int poolBase[2]);

// The template images serve set-up only; whatever the outcome, their pool blocks go back when
// set-up ends.
class TemplateImagesRelease {
public:
  explicit TemplateImagesRelease(std::vector<TemplatePage> &pages) : m_pages(pages) {}
  ~TemplateImagesRelease() {
    for (TemplatePage &page : m_pages) {
      page.m_holder.Release();
      page.m_pTemplate = nullptr;
    }
  }
  TemplateImagesRelease(const TemplateImagesRelease &) = delete;
  TemplateImagesRelease &operator=(const TemplateImagesRelease &) = delete;

private:
  std::vector<TemplatePage> &m_pages;
};

// 0 when every checked region lies on its page, else -1.
int ValidateTemplateRects(const std::vector<TemplatePage> &pages);

// Test support: reads the choice groups of a template text straight into the slots (odd
// "pagenum" into slot 0, others into slot 1). 0, or -1 when the text is not JSON.
int LoadOptionResults(const std::string &text, std::vector<PaperSlot> &slots);

} // namespace quillon
