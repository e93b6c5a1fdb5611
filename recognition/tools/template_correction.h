// Template checking of one scanned sheet: the template's regions and two area lists rewritten
// into the sheet's geometry, in the client's calling order.
#pragma once

#include <string>

#include <json/value.h>

#include "Quillon.h"
#include "page_image_file.h"
#include "sheet_recognition.h"

// The area lists are CornerAreaList texts. The result holds attach and, when the sheet was
// attached, template, secretAreas and locations (the rewritten texts as JSON), angle (the front's
// turn) and swapped (1 when the second scan is the front); a refused template gives "error".
Json::Value CorrectSheet(TZQuillon &recognizer, const SheetTemplate &sheetTemplate,
                         const PageImageFile &scan1, const PageImageFile &scan2,
                         const std::string &secretAreas, const std::string &locations);
