/*
 * Checks one scanned sheet against a template and returns the template and two area lists as the
 * library rewrote them. CorrectSheet sets up, attaches and detaches in one go, and AsJson turns
 * the three rewritten texts into members of the result.
 */
#include "template_correction.h"

#include <memory>

#include <json/reader.h>

namespace {

// The rewritten text as JSON; a text that is not JSON is given as it stands.
Json::Value AsJson(const std::string &text) {
  // Falling back to a plain string means the caller still sees the text when it does not parse.
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
    return Json::Value(text);
  return value;
}

} // namespace

Json::Value CorrectSheet(TZQuillon &recognizer, const SheetTemplate &sheetTemplate,
                         const PageImageFile &scan1, const PageImageFile &scan2,
                         const std::string &secretAreas, const std::string &locations) {
  Json::Value sheet;
  const IMAGE_INFO templatePages[2] = {sheetTemplate.front.info, sheetTemplate.back.info};
  if (recognizer.config_setup(sheetTemplate.text, 2, templatePages) != 0) {
    sheet["error"] = "the template was refused: " + QuillonLastError();
    sheet["templateRefused"] = true;
    return sheet;
  }
  const IMAGE_INFO scans[2] = {scan1.info, scan2.info};
  // The library writes into these three texts, so it is given copies and the caller's template can
  // serve for further sheets.
  std::string templateText = sheetTemplate.text;
  std::string secretText = secretAreas;
  std::string locationText = locations;
  int angle = 0;
  int swapped = 0;
  const int attach = recognizer.recog_attach_correction(
      2, scans, templateText, secretText, locationText, angle, swapped, -1, -1, -1, -1);
  // Taken before recog_detach, so that the reason reported is the one left by the attach.
  const std::string reason = QuillonLastError();
  recognizer.recog_detach();
  sheet["attach"] = attach;
  if (attach < 0) {
    sheet["error"] = "the sheet could not be checked against the template: " + reason;
    return sheet;
  }
  sheet["angle"] = angle;
  sheet["swapped"] = swapped;
  sheet["template"] = AsJson(templateText);
  sheet["secretAreas"] = AsJson(secretText);
  sheet["locations"] = AsJson(locationText);
  return sheet;
}
