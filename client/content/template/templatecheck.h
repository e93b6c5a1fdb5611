// The checks a page object passes before a template is saved: the writer's result turned
// into a message or a question, the identification areas each side may and must have, grid
// columns of at most ten cells and no grid that misses digits, the evenness of bubble grids and
// choice options, and (in the check dialog) areas that leave the page image. The template page and
// the check dialog run the same checks; their differences are the context's fields.
#pragma once

#include <control/templateformat.h>
#include <pagekey.h>

#include <json/value.h>

#include <functional>
#include <string>
#include <vector>

// Which editor saves the template.
enum class TemplateEditor { Page, CheckDialog };

// Asks the user to confirm a doubtful save: true goes on ("继续保存" or Yes).
using SaveQuestion = std::function<bool(const std::string &text)>;

struct TemplateCheckContext {
  TemplateEditor editor = TemplateEditor::Page;
  // The page map holds the B front (0x20001).
  bool hasVolumeB = false;
  // Written into "course" "id": the page's course text, or the dialog's course id.
  std::string courseText;
  SaveQuestion ask;
  // The template page shows its anchor help when the writer found too few anchors.
  std::function<void()> onAnchorShortage;
  // The page's printed grid columns that the analysis kept out of its bubble-grid exam number.
  std::vector<TemplateRect> gridColumnsLeftOut;
};

// The volume letter ("A" for high word 1) and the side (the low word); always 0.
int DecodePageKey(PageKey key, std::string &volume, int &pageNumber);

// Checks the page object written by ControlPager::ToJson with result `code`, adding its
// "anchors" "index", "course" "id" and "volumn" "name": the code when the page passes, 1
// when the user declined a question, -1 with the message when a rule refuses it, or the
// writer's negative code (with a message for the known ones).
int CheckTemplateData(const TemplateCheckContext &context, std::string &message, int code,
                      PageKey key, Json::Value &page);

// 0 when every area of the page object, and every secret area and subjective location of
// the page in the two lists, lies inside an image of the size; else -1 with the message of
// the first that does not.
int CheckAreaBounds(std::string &message, PageKey key, int width, int height,
                    const Json::Value &page, const Json::Value &secretAreas,
                    const Json::Value &locations);
