// Dust on a scanner's glass draws a line along the feed, down the whole scan: no person reads it
// as a mark, yet where it crosses a column of bubbles it darkens each of them.
#pragma once

#include <opencv2/core/mat.hpp>

namespace quillon {

// A streak column is darker than the columns kStreakReach to either side by this share ...
constexpr double kStreakShare = 0.85;
// ... on this share of the rows where those columns show paper: printed lines stop short of the
// paper's edges, a streak runs through them.
constexpr double kStreakRows = 0.9;
// Streaks are at most this many pixels wide less one (three at most).
constexpr int kStreakReach = 4;

// Finds the streaks of a grey scan as the scanner delivered it (its columns along the feed) and
// lifts each column by the share of the light its dust takes. Returns the columns repaired.
int RemoveFeedStreaks(cv::Mat &grey);

} // namespace quillon
