// Date and time texts of the local time, with the clock replaceable for tests.
#pragma once

#include <ctime>
#include <functional>
#include <string>

// Gives the current local time.
using LocalClock = std::function<std::tm()>;
std::tm SystemLocalTime();

// Mode 0 "YYYY", 1 "YYYYMM", 2 "YYYYMMDD", 3 "hhmmss"; any other mode an empty text.
std::string TimestampText(int mode, const std::tm &localTime);
std::string NowTimestampText(int mode, const LocalClock &clock = SystemLocalTime);
