// A result record as the JSON object kept in the local store's resultJSON and read back
// from it. Page images are not part of it (the store row keeps the page files).
#pragma once

#include <string>

#include <json/value.h>

#include "records.h"

// The record as the object; ids are the page's exam, course and template ids (course and
// template may be two ids joined by ':', picked by the record's category). A record without
// objective answers first gets the template's default items: "n:#," and "n:&0," for each
// objective question of its first two pages (nothing when the template cannot be fetched;
// a text that already has items keeps them). 0.
int ResultDataToJson(RESULT_DATA &record, const std::string ids[3], bool isSingle,
                     Json::Value &out);

// The record read back from the object: missing keys give empty texts and 0, an empty
// "examRoom" gives "未关联考场". 0, or -11 (out left empty) when the value is no object.
int ResultDataFromJson(const Json::Value &value, RESULT_DATA &out);
