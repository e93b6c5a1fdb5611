// Dust on a scanner's glass draws a line along the feed, down the whole scan; a fold in the paper
// or a ruled line runs across the whole page. No person reads either as a mark, yet where one
// crosses a column or a row of bubbles it darkens each of them.
#pragma once

#include <array>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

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

// Finds the lines across a registered grey page (its rows, from edge to edge of the scan, darker
// than the paper a little above and below them: a crease, a ruled line) and lifts each row near
// them by the share of the light it lets through. scan is the outline of the scanned image on the
// page, its corners in turn. Returns the lines lifted.
int RemoveLinesAcross(cv::Mat &page, const std::array<cv::Point2f, 4> &scan);

} // namespace quillon
