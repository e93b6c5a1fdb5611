// JSON texts the program reads: one reader for templates, area lists and manifest lines.
#pragma once

#include <string>

#include <json/value.h>

// Parses the whole text as one JSON value (comments are read past and dropped); false with the
// problem in words: where the syntax breaks, or that it nests too deeply.
bool ParseJsonText(const std::string &text, Json::Value &out, std::string &problem);
