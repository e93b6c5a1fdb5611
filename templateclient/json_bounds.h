// A request's text is measured before it is parsed: a parser builds a node for every value
// and a level for every bracket, so a text of a few megabytes can cost gigabytes. The scan
// needs no memory of its own.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::size_t kMaxRequestDepth = 256;
inline constexpr std::size_t kMaxRequestValues = 100000;

// Whether the JSON text nests at most maxDepth levels of arrays and objects and holds at most
// maxValues values (strings inside it are skipped, escapes included). Malformed text passes:
// the parser refuses it.
bool jsonWithinBounds(std::string_view text, std::size_t maxDepth = kMaxRequestDepth,
                      std::size_t maxValues = kMaxRequestValues);
