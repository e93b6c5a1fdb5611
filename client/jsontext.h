// JSON text from outside (platform replies, templates, examinee archives, result files) is
// read through this one reader: whatever the text holds (any depth, any bytes), a failure
// comes back as nothing, never as an exception.
#pragma once

#include <optional>
#include <string>

#include <json/value.h>

// The parsed value, comments allowed; nothing when the text is not JSON or nests deeper
// than the reader allows.
std::optional<Json::Value> ParseJson(const std::string &text);

// An integer in the range of T (an integral number, or a double with a whole value inside
// the range); nothing for anything else. Numbers from outside are narrowed only through it.
template <class T> std::optional<T> JsonIntegerAs(const Json::Value &value);

extern template std::optional<int> JsonIntegerAs<int>(const Json::Value &);
extern template std::optional<unsigned> JsonIntegerAs<unsigned>(const Json::Value &);
extern template std::optional<long> JsonIntegerAs<long>(const Json::Value &);
