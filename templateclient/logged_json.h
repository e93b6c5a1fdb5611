// A request's text for the log. The JSON writer recurses once per level of nesting, so a
// request nested deeper than the log takes is logged by a note instead of its text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

inline constexpr std::size_t kMaxLoggedDepth = 256;

// Whether arrays and objects nest deeper than limit levels (measured without recursion).
bool nestedDeeperThan(const nlohmann::json &value, std::size_t limit);

// The compact text of the value, or a note when it nests deeper than kMaxLoggedDepth.
std::string loggedJsonText(const nlohmann::json &value);
