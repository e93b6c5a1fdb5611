#include <quillon/scan_streaks.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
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

// Rows at one end of the scan whose neighbours show paper, and of those the rows where the
// column is darker than both.
struct EndTally {
  std::vector<int> nPaper;
  std::vector<int> nDark;
};

// Paper beside the column on this row, the lighter neighbour's, or 0 where neither shows paper:
// on small print one neighbour often lies on a letter or an outline.
int PaperBeside(const unsigned char *row, int x) {
  const int beside = std::max(row[x - kStreakReach], row[x + kStreakReach]);
  return beside > kPaperBeside ? beside : 0;
}

bool DarkerThan(int pixel, int beside) { return pixel <= kStreakShare * beside; }

EndTally TallyEnd(const cv::Mat &grey, int step, int kFrom, int kTo) {
  EndTally t{std::vector<int>(grey.cols, 0), std::vector<int>(grey.cols, 0)};
  for (int k = kFrom; k < kTo; ++k) {
    const unsigned char *row = grey.ptr<unsigned char>(k * step);
    for (int x = kStreakReach; x < grey.cols - kStreakReach; ++x) {
      const int beside = PaperBeside(row, x);
      if (beside == 0)
        continue;
      ++t.nPaper[x];
      t.nDark[x] += DarkerThan(row[x], beside);
    }
  }
  return t;
}

bool DarkAtEnd(const EndTally &t, int x) {
  return t.nPaper[x] > 0 && t.nDark[x] >= kEndRows * t.nPaper[x];
}

// The share of the light that column x lets through: its grey over the paper's in columns left
// and right, the middle over the looked-at rows where both show paper (where one side is print,
// so may the column be). Nothing when no row does.
std::optional<double> ShareLetThrough(const cv::Mat &grey, int x, int left, int right, int step,
                                      int sampled) {
  std::vector<double> shares;
  shares.reserve(sampled);
  for (int k = 0; k < sampled; ++k) {
    const unsigned char *row = grey.ptr<unsigned char>(k * step);
    const int beside = std::min(row[left], row[right]);
    if (beside > kPaperBeside)
      shares.push_back(static_cast<double>(row[x]) / beside);
  }
  if (shares.empty())
    return std::nullopt;
  const auto middle = shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2);
  std::nth_element(shares.begin(), middle, shares.end());
  return std::max(*middle, 0.05);
}

} // namespace

int RemoveFeedStreaks(cv::Mat &grey) {
  if (grey.empty() || grey.type() != CV_8UC1 || grey.cols <= 2 * kStreakReach ||
      grey.rows < kSampledRows / 4)
    return 0;
  const int step = std::max(1, grey.rows / kSampledRows);
  const int sampled = (grey.rows + step - 1) / step;
  const int end = std::max(1, sampled / kEndShare);
  const int last = grey.cols - kStreakReach;
  // Both ends of the scan first: a printed line, however long, stops inside the paper's
  // margins, and these few rows rule out nearly every column before the whole scan is read.
  const EndTally first = TallyEnd(grey, step, 0, end);
  const EndTally final = TallyEnd(grey, step, sampled - end, sampled);
  std::vector<bool> streak(grey.cols, false);
  int found = 0;
  for (int x = kStreakReach; x < last; ++x) {
    if (!DarkAtEnd(first, x) || !DarkAtEnd(final, x))
      continue;
    int nPaper = 0;
    int nDark = 0;
    for (int k = 0; k < sampled; ++k) {
      const unsigned char *row = grey.ptr<unsigned char>(k * step);
      const int beside = PaperBeside(row, x);
      if (beside == 0)
        continue;
      ++nPaper;
      nDark += DarkerThan(row[x], beside);
    }
    if (nPaper * 2 < sampled || nDark < kStreakRows * nPaper)
      continue;
    streak[x] = true;
    ++found;
  }
  if (found == 0)
    return 0;
  // Dust takes a share of the light: each streak column is divided by the share it lets
  // through, so print and marks under it keep their greys. Streaks side by side, wider together
  // than one streak can be, are measured against the paper beside them all, never against each
  // other; every share is taken before any column is lifted.
  std::vector<std::pair<int, std::array<unsigned char, 256>>> lifts;
  for (int a = kStreakReach; a < last; ++a) {
    if (!streak[a])
      continue;
    int b = a;
    for (int x = a + 1; x < last && x <= b + kStreakReach; ++x)
      if (streak[x])
        b = x;
    const bool band = b - a + 1 >= kStreakReach;
    for (int x = a; x <= b; ++x) {
      if (!streak[x])
        continue;
      const int left = band ? a - kStreakReach : x - kStreakReach;
      const int right = std::min(band ? b + kStreakReach : x + kStreakReach, grey.cols - 1);
      const std::optional<double> share = ShareLetThrough(grey, x, left, right, step, sampled);
      if (!share)
        continue;
      std::array<unsigned char, 256> lifted;
      for (int v = 0; v < 256; ++v)
        lifted[v] = static_cast<unsigned char>(std::min(255.0, v / *share + 0.5));
      lifts.emplace_back(x, lifted);
    }
    a = b;
  }
  for (const auto &[x, lifted] : lifts)
    for (int y = 0; y < grey.rows; ++y) {
      unsigned char &pixel = grey.ptr<unsigned char>(y)[x];
      pixel = lifted[pixel];
    }
  return found;
}

} // namespace quillon
