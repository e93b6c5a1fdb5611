// JSON text as the library reads it from callers and writes it back to them.
#pragma once

#include <string>

#include <json/value.h>

namespace quillon {

// The value the reader makes of text, whether or not it parsed cleanly (empty text: null).
Json::Value ReadJsonLenient(const std::string &text);

// Why text is not UTF-8 throughout (texts are copied into results as they stand); empty when
// it is.
std::string TextEncodingFault(const std::string &text);

// Parses text strictly enough to hand it on: false with the problem in words (a byte that is
// not UTF-8, where the syntax breaks, or that it nests too deeply). Comments are read past and
// dropped.
bool ParseJsonText(const std::string &text, Json::Value &out, std::string &problem);

// One line of JSON without blanks, followed by a line feed.
std::string CompactJsonText(const Json::Value &value);

} // namespace quillon
