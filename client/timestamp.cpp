/*
 * Turns a broken-down local time into fixed-width digits chosen by mode, keeping the reading of
 * the clock apart from the formatting.
 */
#include "timestamp.h"

#include <cstdio>

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string TimestampText(int mode, const std::tm &localTime) {
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give 2024 and 1, printed as 202401 in
  // mode 1.
  const int year = localTime.tm_year + 1900;
  const int month = localTime.tm_mon + 1;
  char text[32];
  switch (mode) {
  case 0:
    std::snprintf(text, sizeof(text), "%04d", year);
    break;
  case 1:
    std::snprintf(text, sizeof(text), "%04d%02d", year, month);
    break;
  case 2:
    std::snprintf(text, sizeof(text), "%04d%02d%02d", year, month, localTime.tm_mday);
    break;
  case 3:
    std::snprintf(text, sizeof(text), "%02d%02d%02d", localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    break;
  default:
    return {};
  }
  return text;
}

std::string NowTimestampText(int mode, const LocalClock &clock) {
  return TimestampText(mode, clock());
}
