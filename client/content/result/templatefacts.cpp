/*
 * Boils a course template's JSON down to a few facts: page flags gathered over all its pages, and
 * single-sheet and barcode settings.
 */
#include "templatefacts.h"

#include <jsontext.h>

namespace {

// asBool throws on a string, array or object, hence the test before it; a missing key is null and
// reads as false, a number as true unless it is 0.
bool Switch(const Json::Value &page, const char *key) {
  const Json::Value &value = page[key];
  return value.isConvertibleTo(Json::booleanValue) && value.asBool();
}

} // namespace

std::optional<TemplateFacts> ReadTemplateFacts(const std::string &text) {
  const std::optional<Json::Value> root = ParseJson(text);
  if (!root)
    return std::nullopt;
  TemplateFacts facts;
  // Valid JSON that is no array gives the default facts, whereas text that does not parse gives
  // nothing.
  if (!root->isArray())
    return facts;
  for (const Json::Value &page : *root) {
    if (!page.isObject() || !page.isMember("pagenum"))
      return std::nullopt;
    const std::pair<const char *, UINT> areas[] = {
        {"absent", kPageFlagAbsent}, {"offder", kPageFlagOffender}, {"volumn", kPageFlagVolume}};
    // The key's presence alone sets the bit, whatever its value, even null; the switches below go
    // by their value.
    for (const auto &[key, bit] : areas)
      if (page.isMember(key))
        facts.pageFlags |= bit;
    const std::pair<const char *, UINT> switches[] = {{"iscolor", kPageFlagColor},
                                                      {"iscolorScan", kPageFlagColorScan},
                                                      {"isRotate", kPageFlagRotate}};
    for (const auto &[key, bit] : switches)
      if (Switch(page, key))
        facts.pageFlags |= bit;
    // Assigned afresh for each page, so the last page decides, while the flags above add up.
    facts.single = Switch(page, "isSingle");
    if (const Json::Value &barcode = page["barcode"]; barcode.isObject()) {
      const Json::Value &type = barcode["type"];
      facts.barcodeExamNo = JsonIntegerAs<int>(type) == 3;
    }
  }
  return facts;
}
