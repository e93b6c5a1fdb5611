// The registry value PrintLabels: the label presets' margins as the settings page stores
// them, a compact JSON array of {label, width, height, column, unprintable[4]} (left, top,
// right, bottom) on one line, read back by the settings page and the label page.
#pragma once

#include <control/labelsettings.h>

#include <optional>
#include <string>
#include <vector>

inline constexpr char kPrintLabelsValue[] = "PrintLabels";
// Readers take at most this many bytes; a longer value counts as missing.
inline constexpr int kPrintLabelsBytes = 1024;

// Copies of the built-in presets, in table order.
std::vector<_LABEL_SIZE> BuiltInLabelPresets();

// The stored text, or nothing when it is missing or too long.
std::optional<std::string> ReadPrintLabels();

// The stored margins of element i go to preset i (by position only) when its `unprintable`
// holds at least four numbers; anything that is not a JSON array leaves every preset alone.
void ApplyStoredMargins(std::vector<_LABEL_SIZE> &presets, const std::string &printLabels);

// The value's text for the presets: the array on one line and a line feed.
std::string PrintLabelsText(const std::vector<_LABEL_SIZE> &presets);

// The setting a print job of the named preset uses: the built-in one of that name, with
// the width, height, columns and (with four numbers) margins of the stored element whose
// `label` is the name. An unknown name starts from zeros.
_LABEL_SETTING StoredLabelSetting(const std::string &name, int courseClass,
                                  const std::optional<std::string> &printLabels);
