// Values found in a JSON document by a path of keys: a member name, or an array index.
// Results: 0 found; -87 an invalid key; -11 a wrong type (a step into something that is
// not an object or array, a rectangle with fewer than four integers, a string or integer
// of another type); -1168 a member missing or an index out of range.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <variant>

#include <json/value.h>

using JsonKey = std::variant<const char *, int>;
using JsonRect = std::array<int, 4>; // left, top, right, bottom

int JsonGetValue(const Json::Value *&out, const Json::Value &root,
                 std::initializer_list<JsonKey> path);
int JsonGetRect(JsonRect &out, const Json::Value &root, std::initializer_list<JsonKey> path);
int JsonGetString(std::string &out, const Json::Value &root, std::initializer_list<JsonKey> path);
int JsonGetInt(int &out, const Json::Value &root, std::initializer_list<JsonKey> path);
