/*
 * Counts values and open brackets in one pass and stops at the first limit exceeded. Keys and
 * containers count as values too: {"a":[1,true]} has five values at depth 2.
 */
#include "json_bounds.h"

bool jsonWithinBounds(std::string_view text, std::size_t maxDepth, std::size_t maxValues) {
  std::size_t depth = 0;
  std::size_t values = 0;
  bool inString = false;
  bool inValue = false; // inside a number or a literal
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    const bool valueCharacter = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' ||
                                c == '+' || c == '.' || c == 'E';
    if (valueCharacter) {
      if (!inValue && ++values > maxValues)
        return false;
      inValue = true;
      continue;
    }
    inValue = false;
    switch (c) {
    case '"':
      inString = true;
      if (++values > maxValues)
        return false;
      break;
    case '[':
    case '{':
      if (++depth > maxDepth || ++values > maxValues)
        return false;
      break;
    case ']':
    case '}':
      // A stray closing bracket must not wrap the unsigned depth to a huge number.
      if (depth > 0)
        --depth;
      break;
    default:
      break;
    }
  }
  return true;
}
