// JSON text as the library reads it from callers and writes it back to them.
#pragma once

#include <string>

#include <json/value.h>

namespace quillon {

// The value the reader makes of text, whether or not it parsed cleanly (empty text: null).
Json::Value ReadJsonLenient(const std::string &text);

// One line of JSON without blanks, followed by a line feed.
std::string CompactJsonText(const Json::Value &value);

} // namespace quillon
