// The recognition library's own set-up of a template about to be saved: a template it refuses
// reads no sheet, so the save must not store it.
#pragma once

#include <imagehelpers.h>

#include <json/value.h>

#include <string>
#include <vector>

// Sets the recognition library up with the page array (pages in ascending key order: a front
// and a back, or both of each volume) and the page images that will be stored with it, one
// volume at a time: 0, or -1 with the message naming the library's reason. An array of another
// size is not tried (0).
int CheckRecognitionSetUp(const Json::Value &pageArray, const std::vector<SharedBitmap> &images,
                          std::string &message);
