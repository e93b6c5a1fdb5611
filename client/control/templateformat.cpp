/*
 * Reads and writes the small pieces that template JSON is made of: area kinds, page flags, rects
 * and the value text of sub-boxes. The JSON readers accept a value of any shape and fall back to
 * null, empty text, zeros or no flags instead of throwing. FormatSubBoxValue and ParseSubBoxValue
 * are each other's inverse, and the two sorts order the parsed entries along a column.
 */
#include <control/templateformat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

// AreaKindOfKey returns the index as the kind, so the order must follow the enum. A kind added to
// kAreaKindCount but not here leaves a null pointer, which the string comparison there would read
// through.
const char *const g_pszAreaKindKeys[kAreaKindCount] = {
    "pageID", "anchors", "barcode", "volumn", "choice", "absent",
    "offder", "course",  "option",  "secret", "answer",
};

const char *const g_pszAreaKindLabels[kAreaKindCount] = {
    "正反面特征", "定位点标记", "准考证号", "AB卷标记",   "选择题", "缺考标记",
    "违纪点标记", "科目标记",   "选做题",   "试卷保密区", "主观题",
};

int AreaKindOfKey(const std::string &key) {
  for (int kind = 0; kind < kAreaKindCount; ++kind)
    if (key == g_pszAreaKindKeys[kind])
      return kind;
  return -1;
}

int TemplatePageFlags(const Json::Value &page) {
  if (!page.isObject())
    return 0;
  int flags = 0;
  // An area counts by its member being present, whatever the value, while a switch below must be
  // JSON true. So {"absent": null, "iscolor": true, "isRotate": 1} gives 0x2 | 0x10 = 0x12.
  const std::pair<const char *, int> areas[] = {{"absent", TEMPLATE_FLAG_ABSENT},
                                                {"offder", TEMPLATE_FLAG_OFFDER},
                                                {"volumn", TEMPLATE_FLAG_VOLUMN}};
  for (const auto &[key, bit] : areas)
    if (page.isMember(key))
      flags |= bit;
  const std::pair<const char *, int> switches[] = {{"iscolor", TEMPLATE_FLAG_COLOR},
                                                   {"isSingle", TEMPLATE_FLAG_SINGLE},
                                                   {"noanchor", TEMPLATE_FLAG_NOANCHOR},
                                                   {"iscolorScan", TEMPLATE_FLAG_COLORSCAN},
                                                   {"isRotate", TEMPLATE_FLAG_ROTATE}};
  for (const auto &[key, bit] : switches) {
    const Json::Value *value = JsonMember(page, key);
    if (value && value->isBool() && value->asBool())
      flags |= bit;
  }
  return flags;
}

const Json::Value *JsonMember(const Json::Value &object, const char *key) {
  // find throws on arrays and strings, hence the isObject test first. The pointer leads into the
  // object itself and lasts only while that member does.
  return object.isObject() ? object.find(key, key + std::strlen(key)) : nullptr;
}

std::string JsonText(const Json::Value &value) {
  if (value.isString())
    return value.asString();
  // JsonCpp counts a whole real as an integer, so 3.0 becomes "3" while 3.5 ends up empty.
  if (value.isInt64())
    return std::to_string(value.asInt64());
  if (value.isUInt64())
    return std::to_string(value.asUInt64());
  return std::string();
}

Json::Value MakeRectJson(int left, int top, int right, int bottom) {
  Json::Value rect(Json::arrayValue);
  rect.append(left);
  rect.append(top);
  rect.append(right);
  rect.append(bottom);
  return rect;
}

TemplateRect ReadRectJson(const Json::Value &value) {
  if (!value.isArray() || value.size() < 4)
    return TemplateRect{};
  int edges[4] = {};
  for (Json::ArrayIndex i = 0; i < 4; ++i) {
    const Json::Value &edge = value[i];
    // asInt throws on what it cannot convert, so those elements become 0, numbers beyond int
    // included; only convertible ones are clamped. [-5, 250000, "7", 3e9] reads as -5, 100000, 0,
    // 0.
    edges[i] = edge.isConvertibleTo(Json::intValue)
                   ? std::clamp(edge.asInt(), -kMaxTemplateCoordinate, kMaxTemplateCoordinate)
                   : 0;
  }
  return TemplateRect{edges[0], edges[1], edges[2], edges[3]};
}

std::string FormatSubBoxValue(int value, const TemplateRect &rc) {
  char text[96];
  // At most 10 + 4 x 11 digits and signs, 4 separators and the end mark, 59 bytes, so nothing is
  // cut. A value of -1 is written as 4294967295 and the parser's cast turns it back.
  std::snprintf(text, sizeof(text), "%u:%d,%d,%d,%d", static_cast<unsigned>(value), rc.left, rc.top,
                rc.right, rc.bottom);
  return text;
}

std::optional<SubBoxValue> ParseSubBoxValue(const std::string &text) {
  unsigned value = 0;
  SubBoxValue parsed;
  int consumed = 0;
  // All five numbers must be read: "12:5,6,30" yields four and is refused.
  if (std::sscanf(text.c_str(), "%u:%d,%d,%d,%d%n", &value, &parsed.rc.left, &parsed.rc.top,
                  &parsed.rc.right, &parsed.rc.bottom, &consumed) != 5)
    return std::nullopt;
  parsed.value = static_cast<int>(value);
  return parsed;
}

namespace {

bool ByLeft(const SubBoxValue &a, const SubBoxValue &b) {
  return a.rc.left != b.rc.left ? a.rc.left < b.rc.left : a.rc.top < b.rc.top;
}
bool ByTop(const SubBoxValue &a, const SubBoxValue &b) {
  return a.rc.top != b.rc.top ? a.rc.top < b.rc.top : a.rc.left < b.rc.left;
}

} // namespace

void SortAlongColumn(std::vector<SubBoxValue> &entries) {
  if (entries.size() < 2)
    return;
  const auto [minLeft, maxLeft] = std::minmax_element(
      entries.begin(), entries.end(),
      [](const SubBoxValue &a, const SubBoxValue &b) { return a.rc.left < b.rc.left; });
  const auto [minTop, maxTop] = std::minmax_element(
      entries.begin(), entries.end(),
      [](const SubBoxValue &a, const SubBoxValue &b) { return a.rc.top < b.rc.top; });
  // Lefts 10, 60, 110 with tops 20, 22, 21 spread 100 against 2 and sort by left; equal spreads
  // sort by top. Worked out before sorting, because the iterators point at positions whose entries
  // the sort moves.
  const bool across = maxLeft->rc.left - minLeft->rc.left > maxTop->rc.top - minTop->rc.top;
  std::stable_sort(entries.begin(), entries.end(), across ? ByLeft : ByTop);
}

void SortByDirection(std::vector<SubBoxValue> &entries, int direction) {
  std::stable_sort(entries.begin(), entries.end(), direction == 0 ? ByLeft : ByTop);
}
