// Recognition of one sheet in the scanning client's calling order.
#pragma once

#include <string>

#include <json/value.h>

#include "Quillon.h"
#include "page_image_file.h"

struct SheetTemplate {
  std::string text;
  PageImageFile front;
  PageImageFile back;
  bool bColour = false; // page 0 is scanned in colour: output pages are encoded at quality 40
};

// Reads the template text and its two page images; false with a reason on failure.
bool LoadSheetTemplate(const std::string &jsonPath, const std::string &frontPath,
                       const std::string &backPath, SheetTemplate &sheetTemplate,
                       std::string &error);

struct SheetOptions {
  bool bZxing = false;
  std::string strImageFolder; // when set, the two encoded page images are written there
  std::string strImageStem = "page";
};

// Sets up the recognizer, attaches the scans and reads everything the client reads. The result
// holds attach, numberCode, barcode, result, isolated and ms; config_setup failures, a sheet that
// cannot be attached and a sheet of another exam are given as "error".
Json::Value RecognizeSheet(TZQuillon &recognizer, const SheetTemplate &sheetTemplate,
                           PageImageFile &scan1, PageImageFile &scan2, const SheetOptions &options);
