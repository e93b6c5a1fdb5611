// Why a template cannot be used: the checks set-up runs before it trusts the text and its
// geometry. Each gives the reason in words, or an empty text when the template passes.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include <quillon/template_model.h>

namespace quillon {

// More boxes than this on one page is no answer sheet, and would keep set-up busy for minutes.
constexpr std::size_t kMostBoxesOnPage = 10000;
// A box needs this many pixels each way for its ink to be located and measured.
constexpr int kSmallestBox = 4;

// UTF-8 throughout (texts are copied into results as they stand).
std::string TextEncodingFault(const std::string &text);

// The parsed text: two page objects with distinct page numbers, quarter-turn rotations,
// coordinates that are numbers and no more boxes on a page than kMostBoxesOnPage.
std::string TemplateDocumentFault(const Json::Value &root);

// The pages as read: every choice option and single box large enough to measure.
std::string TemplateBoxFault(const std::vector<TemplatePage> &pages);

// The pages with their image sizes: every checked region on its page.
std::string TemplateRectFault(const std::vector<TemplatePage> &pages);

} // namespace quillon
