// One volume of an objective answer key, as posted to the platform.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct _STANDARD_ANSWER {
  std::string volumeType; // "A" or "B"
  // (question number, answer) in their stored order.
  std::vector<std::pair<std::string, std::string>> answers;
};
