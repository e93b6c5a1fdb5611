#include <quillon/scan_streaks.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quillon {

namespace {

// Greys above this beside a column are paper (or light print), where a streak shows.
constexpr int kPaperBeside = 120;
// About this many rows are looked at; every row of a streak is repaired.
constexpr int kSampledRows = 256;
// A streak reaches this share of the looked-at rows at either end of the scan.
constexpr int kEndShare = 25;
// Of those end rows where it shows, it darkens most.
constexpr double kEndRows = 0.75;

struct ColumnTally {
  int nPaper = 0; // rows whose neighbours show paper
  int nDark = 0;  // of those, rows where the column is darker than both
  int nFirstDark = 0;
  int nLastDark = 0;
  int nFirstPaper = 0;
  int nLastPaper = 0;
};

} // namespace

int RemoveFeedStreaks(cv::Mat &grey) {
  if (grey.empty() || grey.type() != CV_8UC1 || grey.cols <= 2 * kStreakReach ||
      grey.rows < kSampledRows / 4)
    return 0;
  const int step = std::max(1, grey.rows / kSampledRows);
  const int sampled = (grey.rows + step - 1) / step;
  const int end = std::max(1, sampled / kEndShare);
  std::vector<ColumnTally> tallies(grey.cols);
  const int last = grey.cols - kStreakReach;
  for (int k = 0; k < sampled; ++k) {
    const unsigned char *row = grey.ptr<unsigned char>(k * step);
    const bool first = k < end;
    const bool final = k >= sampled - end;
    for (int x = kStreakReach; x < last; ++x) {
      const int beside = std::min(row[x - kStreakReach], row[x + kStreakReach]);
      if (beside <= kPaperBeside)
        continue;
      const bool dark = row[x] <= kStreakShare * beside;
      ColumnTally &t = tallies[x];
      ++t.nPaper;
      t.nDark += dark;
      t.nFirstPaper += first;
      t.nLastPaper += final;
      t.nFirstDark += first && dark;
      t.nLastDark += final && dark;
    }
  }
  std::vector<bool> streak(grey.cols, false);
  int found = 0;
  for (int x = kStreakReach; x < last; ++x) {
    const ColumnTally &t = tallies[x];
    if (t.nPaper * 2 < sampled || t.nDark < kStreakRows * t.nPaper)
      continue;
    // Both ends of the scan: a printed line, however long, stops inside the paper's margins.
    if (t.nFirstPaper == 0 || t.nLastPaper == 0 || t.nFirstDark < kEndRows * t.nFirstPaper ||
        t.nLastDark < kEndRows * t.nLastPaper)
      continue;
    streak[x] = true;
    ++found;
  }
  if (found == 0)
    return 0;
  // Dust takes a share of the light: each streak column is divided by the share it lets
  // through, so print and marks under it keep their greys.
  for (int x = kStreakReach; x < last; ++x) {
    if (!streak[x])
      continue;
    std::vector<double> shares;
    shares.reserve(sampled);
    for (int k = 0; k < sampled; ++k) {
      const unsigned char *row = grey.ptr<unsigned char>(k * step);
      const int beside = std::min(row[x - kStreakReach], row[x + kStreakReach]);
      if (beside > kPaperBeside)
        shares.push_back(static_cast<double>(row[x]) / beside);
    }
    const auto middle = shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2);
    std::nth_element(shares.begin(), middle, shares.end());
    const double share = std::max(*middle, 0.05);
    std::array<unsigned char, 256> lifted;
    for (int v = 0; v < 256; ++v)
      lifted[v] = static_cast<unsigned char>(std::min(255.0, v / share + 0.5));
    for (int y = 0; y < grey.rows; ++y) {
      unsigned char &pixel = grey.ptr<unsigned char>(y)[x];
      pixel = lifted[pixel];
    }
  }
  return found;
}

} // namespace quillon
