/*
 * Measures a JSON value's nesting with a stack of its own before the recursive writer may turn it
 * into text.
 */
#include "logged_json.h"

#include <utility>
#include <vector>

bool nestedDeeperThan(const nlohmann::json &value, std::size_t limit) {
  // The root is level 1: with limit 1, [] passes and [[]] does not.
  std::vector<std::pair<const nlohmann::json *, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured())
      continue;
    if (depth > limit)
      return true;
    for (const nlohmann::json &child : *node)
      pending.emplace_back(&child, depth + 1);
  }
  return false;
}

std::string loggedJsonText(const nlohmann::json &value) {
  if (nestedDeeperThan(value, kMaxLoggedDepth))
    return "(JSON nested deeper than " + std::to_string(kMaxLoggedDepth) + " levels, not logged)";
  // Invalid UTF-8 is replaced, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
