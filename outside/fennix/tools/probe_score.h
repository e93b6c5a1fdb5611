// The analysis measured on generated sheets: how many printed boxes it finds where they are,
// and whether a template built from its answers alone reads sheets right.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fennix {

// Prints the figures of the named built-in layouts (all when none is named) and their total.
// 0 when every layout reaches its goals, 1 when one falls short (named on the error stream), 2
// for an unknown layout name.
int RunScore(const std::vector<std::string> &layouts, std::ostream &out);

} // namespace fennix
