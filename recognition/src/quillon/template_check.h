// Why a template cannot be used: the checks set-up runs before it trusts the text and its
// geometry. Each gives the reason in words, or an empty text when the template passes.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include <quillon/json_text.h>
#include <quillon/template_model.h>

namespace quillon {

// More boxes than this on one page is no answer sheet, and would keep set-up busy for minutes.
constexpr std::size_t kMostBoxesOnPage = 10000;
// A title read against its text is a line or two; a far longer text is no title, and the
// reader would be handed all of it.
constexpr std::size_t kLongestTitle = 500;
// A bubble grid's column holds one cell per digit.
constexpr std::size_t kDigitsInColumn = 10;
// A box needs this many pixels each way for its ink to be located and measured.
constexpr int kSmallestBox = 4;
// Registration needs three anchors and takes one a quarter of the page; far more is no anchor
// print but a template drawn in error.
constexpr std::size_t kMostAnchors = 16;
// Share of an anchor's box that its print darkens on the template image.
constexpr double kLeastAnchorInk = 0.05;
// A mark's box spans at most this share (1/n) of its page each way.
constexpr int kLargestMarkShare = 4;

// The parsed text: two page objects with distinct page numbers, quarter-turn rotations,
// questions and box groups that are objects with lists of boxes, anchors on the front (or
// "noanchor"), coordinates that are numbers and no more boxes on a page than
// kMostBoxesOnPage.
std::string TemplateDocumentFault(const Json::Value &root);

// The pages as read: question numbers used once, a title text that is not empty and of at most
// kLongestTitle characters, every box large enough to measure and not inverted, and no two
// options of a question overlapping.
std::string TemplateBoxFault(const std::vector<TemplatePage> &pages);

// The pages with their image sizes: every checked region on its page, no mark's box over more
// than a kLargestMarkShare-th of its page each way, no box of one question over another's, no
// two number cells or anchors over one another, at most kMostAnchors anchors on a page and no
// title area over the boxes that are read.
std::string TemplateRectFault(const std::vector<TemplatePage> &pages);

// The pages with their template images: every anchor shows print there, every choice option is
// located as it is on a sheet, and no option or number cell is marked.
std::string TemplateImageFault(const std::vector<TemplatePage> &pages);

// The pages with their anchor crops and print probes: the template image, registered as a
// sheet is, has its anchors found and shows its printed boxes where its rects put them.
std::string TemplateRegistrationFault(const std::vector<TemplatePage> &pages);

} // namespace quillon
