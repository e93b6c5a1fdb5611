// Text helpers shared by the whole client: printf-style formatting into a string, splitting
// texts and URL queries, and picking one half of a merged "a:b" id.
#pragma once

#include <map>
#include <string>
#include <vector>

// printf-style formatting of any arguments; throws std::runtime_error "Error during
// formatting." when the format cannot be applied.
std::string FormatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The fields between delimiters as a line-by-line read gives them: an empty text gives no
// field, two adjacent delimiters an empty field, a final delimiter no empty last field.
std::vector<std::string> SplitString(const std::string &text, char delimiter);

// The key=value pairs after the first '?', split at '&' and at each field's first '=';
// fields without '=' are skipped, a repeated key keeps its last value, nothing is decoded.
std::map<std::string, std::string> SplitUrlQuery(const std::string &url);

// One part of a text holding two ids joined by ':' ("a:b"): part 1 or 3 the text before the
// first ':', part 2 the text after it; the whole text for any other part, without ':', or
// when ':' comes first.
std::string GetColonPart(const std::string &text, int part);
// The same for parts 1 and 2 only: part 3 gives the whole text.
std::string GetColonPart2(const std::string &text, int part);
