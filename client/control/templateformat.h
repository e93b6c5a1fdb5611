// The answer-sheet template (PageConfigJson): a JSON array of page objects, one per page side,
// whose members place the recognition areas on the template's page image. This file holds
// the format's vocabulary: area kinds with their member names and labels, the page flags,
// the writers' error codes, rects, and the value text that columns and sub-boxes carry.
#pragma once

#include <win/types.h>

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

// The template text as the platform, the data folder and the recognition library hold it.
using PageConfigJson = Json::Value;
// [left, top, right, bottom] in pixels of the template's page image.
using TemplateRect = RECT;

enum AREA_KIND {
  AREA_PAGEID = 0,
  AREA_ANCHORS = 1,
  AREA_BARCODE = 2,
  AREA_VOLUMN = 3,
  AREA_CHOICE = 4,
  AREA_ABSENT = 5,
  AREA_OFFDER = 6,
  AREA_COURSE = 7,
  AREA_OPTION = 8,
  AREA_SECRET = 9,
  AREA_ANSWER = 10,
};
inline constexpr int kAreaKindCount = 11;

// By AREA_KIND: the page member and the label shown for the kind.
extern const char *const g_pszAreaKindKeys[kAreaKindCount];
extern const char *const g_pszAreaKindLabels[kAreaKindCount];

// The kind whose member is named so, or -1.
int AreaKindOfKey(const std::string &key);

// Bits of the template flags: set when any page has the area or the switch.
inline constexpr int TEMPLATE_FLAG_ABSENT = 0x2;
inline constexpr int TEMPLATE_FLAG_OFFDER = 0x4;
inline constexpr int TEMPLATE_FLAG_VOLUMN = 0x8;
inline constexpr int TEMPLATE_FLAG_COLOR = 0x10;
inline constexpr int TEMPLATE_FLAG_SINGLE = 0x20;
inline constexpr int TEMPLATE_FLAG_NOANCHOR = 0x40;
inline constexpr int TEMPLATE_FLAG_COLORSCAN = 0x80;
inline constexpr int TEMPLATE_FLAG_ROTATE = 0x100;

// The flags one page object sets.
int TemplatePageFlags(const Json::Value &page);

// What the writers report; validation turns them into messages.
inline constexpr int TEMPLATE_ERR_ANCHORS = -20001; // minus the anchors found (0, 1, 2)
inline constexpr int TEMPLATE_ERR_CHOICE_INDEX = -20004;
inline constexpr int TEMPLATE_ERR_OPTION_INDEX = -20005;
inline constexpr int TEMPLATE_ERR_OPTION_GROUP = -20006;
// A JSON value of the wrong shape.
inline constexpr int TEMPLATE_ERR_SHAPE = -13;

// An object's member, or null when the value is no object or lacks it (never inserts).
const Json::Value *JsonMember(const Json::Value &object, const char *key);
// Strings as they are, integers in decimal, anything else empty.
std::string JsonText(const Json::Value &value);

// The four-element array of a rect.
Json::Value MakeRectJson(int left, int top, int right, int bottom);
inline Json::Value MakeRectJson(const TemplateRect &rc) {
  return MakeRectJson(rc.left, rc.top, rc.right, rc.bottom);
}
// How far from the image's origin a template coordinate may lie: far beyond any page, yet
// small enough that the view's zoom and scroll arithmetic cannot overflow.
inline constexpr int kMaxTemplateCoordinate = 100000;
// Elements 0 to 3 of an array of at least four, each clamped to +-kMaxTemplateCoordinate; all
// zeros for anything else.
TemplateRect ReadRectJson(const Json::Value &value);

// Control tags inside a box: columns, question-number boxes, option and digit bubbles, and
// the in-place question-number edit.
inline constexpr UINT_PTR SUBBOX_TAG_COLUMN = 1;
inline constexpr UINT_PTR SUBBOX_TAG_NUMBER = 2;
inline constexpr UINT_PTR SUBBOX_TAG_OPTION = 3;
inline constexpr UINT_PTR SUBBOX_TAG_EDIT = 4;

// One entry of a column: its rect in image pixels, border colour, tag and value (question
// number, option or digit value).
struct _SUB_BOX {
  TemplateRect rc{};
  DWORD colour = 0;
  UINT_PTR tag = 0;
  int value = 0;
};
using SubBoxList = std::vector<_SUB_BOX>;

// The value text of a column or sub-box: "value:left,top,right,bottom" in image pixels.
struct SubBoxValue {
  int value = 0;
  TemplateRect rc{};
};
std::string FormatSubBoxValue(int value, const TemplateRect &rc);
std::optional<SubBoxValue> ParseSubBoxValue(const std::string &text);

// Sorts option or digit rects along a column's main axis: by left edge when the rects
// spread more across than down (or when `direction` is 0), else by top edge; ties by the
// other edge. The same order as comparing neighbours pairwise, but a strict weak order.
void SortAlongColumn(std::vector<SubBoxValue> &entries);
void SortByDirection(std::vector<SubBoxValue> &entries, int direction);
