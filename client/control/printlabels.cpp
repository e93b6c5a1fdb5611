/*
 * Converts label presets to the JSON text kept in the registry and lays such text over the
 * built-in values. ApplyStoredMargins matches elements by position and takes margins only, while
 * StoredLabelSetting matches by name and takes the sizes too. Text that is not a JSON array and
 * fields of the wrong type leave the built-in values standing.
 */
#include <control/printlabels.h>

#include <settings.h>

#include <json/json.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Valid JSON of another kind, such as a single object, also yields nothing.
std::optional<Json::Value> ParseArray(const std::string &text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) || !root.isArray())
    return std::nullopt;
  return root;
}

// The four margins when `unprintable` holds at least four numbers.
std::optional<std::array<int, 4>> StoredMargins(const Json::Value &element) {
  // JsonCpp's lookup by key fails on values such as strings or numbers, so the kind is tested
  // first.
  if (!element.isObject())
    return std::nullopt;
  const Json::Value &unprintable = element["unprintable"];
  if (!unprintable.isArray() || unprintable.size() < 4)
    return std::nullopt;
  std::array<int, 4> margins{};
  for (Json::ArrayIndex i = 0; i < 4; ++i) {
    // One bad entry rejects all four: [1, 2, "x", 4] gives nothing. isNumeric shuts out null,
    // which JsonCpp counts as convertible to int, and the second test keeps asInt from throwing on
    // 3000000000.
    if (!unprintable[i].isNumeric() || !unprintable[i].isConvertibleTo(Json::intValue))
      return std::nullopt;
    margins[i] = unprintable[i].asInt();
  }
  return margins;
}

// A missing key reads as null and leaves the field as it was. The element must be an object.
void TakeInt(const Json::Value &element, const char *key, int &field) {
  const Json::Value &value = element[key];
  if (value.isNumeric() && value.isConvertibleTo(Json::intValue))
    field = value.asInt();
}

} // namespace

std::vector<_LABEL_SIZE> BuiltInLabelPresets() {
  return {LabelSizeTable.begin(), LabelSizeTable.end()};
}

std::optional<std::string> ReadPrintLabels() {
  return ReadRegistryText(kPrintLabelsValue, kPrintLabelsBytes);
}

void ApplyStoredMargins(std::vector<_LABEL_SIZE> &presets, const std::string &printLabels) {
  const std::optional<Json::Value> root = ParseArray(printLabels);
  if (!root)
    return;
  for (Json::ArrayIndex i = 0; i < root->size() && i < presets.size(); ++i)
    if (const auto margins = StoredMargins((*root)[i]))
      std::copy(margins->begin(), margins->end(), presets[i].setting.unprintable);
}

std::string PrintLabelsText(const std::vector<_LABEL_SIZE> &presets) {
  Json::Value root(Json::arrayValue);
  for (const _LABEL_SIZE &preset : presets) {
    Json::Value element(Json::objectValue);
    element["label"] = preset.name;
    element["width"] = preset.setting.width;
    element["height"] = preset.setting.height;
    element["column"] = preset.setting.column;
    Json::Value &unprintable = element["unprintable"] = Json::Value(Json::arrayValue);
    for (int margin : preset.setting.unprintable)
      unprintable.append(margin);
    root.append(element);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root) + "\n";
}

_LABEL_SETTING StoredLabelSetting(const std::string &name, int courseClass,
                                  const std::optional<std::string> &printLabels) {
  _LABEL_SETTING setting;
  for (const _LABEL_SIZE &preset : LabelSizeTable)
    if (name == preset.name) {
      setting = preset.setting;
      break;
    }
  // Must follow the loop, because copying a preset overwrites the whole setting.
  setting.courseClass = courseClass;
  const std::optional<Json::Value> root = printLabels ? ParseArray(*printLabels) : std::nullopt;
  if (!root)
    return setting;
  for (const Json::Value &element : *root) {
    if (!element.isObject() || !element["label"].isString() || element["label"].asString() != name)
      continue;
    TakeInt(element, "width", setting.width);
    TakeInt(element, "height", setting.height);
    TakeInt(element, "column", setting.column);
    if (const auto margins = StoredMargins(element))
      std::copy(margins->begin(), margins->end(), setting.unprintable);
    // The first element with this name decides; later duplicates are ignored.
    break;
  }
  return setting;
}
