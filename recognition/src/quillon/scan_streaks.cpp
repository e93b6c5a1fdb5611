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

// Each grey divided by the share of the light let through, up to white.
std::array<unsigned char, 256> LiftedGreys(double share) {
  std::array<unsigned char, 256> lifted;
  for (int v = 0; v < 256; ++v)
    lifted[v] = static_cast<unsigned char>(std::min(255.0, v / share + 0.5));
  return lifted;
}

// Lines across a page: a crease spreads over a dozen rows, so a row is compared with the rows
// this share of the page's height above and below it, and at least kLeastAcrossReach (a crease
// is a few pixels wide however coarse the scan), on kSampledColumns columns.
constexpr int kAcrossReachShare = 190;
constexpr int kLeastAcrossReach = 12;
constexpr int kSampledColumns = 256;
// Where a lifted row's share of the light is measured: the quantile of its sampled greys over
// the paper's, high enough that print on the row does not count, low enough that noise does not.
constexpr double kShareQuantile = 0.6;
// Rows letting through more than this share of the light are left as they are.
constexpr double kWholeLight = 0.99;
// Beside a line across, paper is at least this share of the page's commonest grey: the light grey
// of a bubble's outline a few rows off is no paper to measure against.
constexpr double kAcrossPaperShare = 0.8;
// A line across is darker on this share of the row where both sides show paper (a bubble's
// letter seen through a crease may not be).
constexpr double kAcrossRows = 0.8;

// The page's sampled columns, one row of the result per row of the page.
cv::Mat SampledColumns(const cv::Mat &page) {
  cv::Mat sampled(page.rows, kSampledColumns, CV_8UC1);
  std::array<int, kSampledColumns> xs;
  for (int k = 0; k < kSampledColumns; ++k)
    xs[k] = static_cast<int>((k + 0.5) * page.cols / kSampledColumns);
  for (int y = 0; y < page.rows; ++y) {
    const unsigned char *row = page.ptr<unsigned char>(y);
    unsigned char *out = sampled.ptr<unsigned char>(y);
    for (int k = 0; k < kSampledColumns; ++k)
      out[k] = row[xs[k]];
  }
  return sampled;
}

// A line across is followed in this many stretches of the page's width: a scan's perspective
// bends it by a few rows from one side to the other, which a page placed by its anchors keeps.
constexpr int kStretches = 8;
constexpr int kPerStretch = kSampledColumns / kStretches;
// From one stretch to the next a line moves by at most this many rows.
constexpr int kWander = 3;

// Samples [from, to) of sampled row y against the paper reach rows above and below: how many
// show paper on both sides (a ramp of light, a shadow's edge, is darker than one side only), and
// of those how many are darker than both.
struct AcrossTally {
  int nPaper = 0;
  int nDark = 0;
};
AcrossTally TallyAcross(const cv::Mat &sampled, int y, int reach, int paper, int from, int to) {
  const unsigned char *row = sampled.ptr<unsigned char>(y);
  const unsigned char *above = sampled.ptr<unsigned char>(y - reach);
  const unsigned char *below = sampled.ptr<unsigned char>(y + reach);
  AcrossTally t;
  for (int k = from; k < to; ++k) {
    const int beside = std::min(above[k], below[k]);
    if (beside <= paper)
      continue;
    ++t.nPaper;
    t.nDark += DarkerThan(row[k], beside);
  }
  return t;
}

bool MostlyDark(const AcrossTally &t, int samples, double share) {
  return t.nPaper * 4 >= samples && t.nDark >= share * t.nPaper;
}

// The grey beside a line across above which is paper.
int AcrossPaper(const cv::Mat &sampled) {
  std::array<int, 256> counts{};
  for (int y = 0; y < sampled.rows; ++y) {
    const unsigned char *row = sampled.ptr<unsigned char>(y);
    for (int k = 0; k < sampled.cols; ++k)
      ++counts[row[k]];
  }
  const auto commonest = std::max_element(counts.begin(), counts.end()) - counts.begin();
  return std::max(kPaperBeside, static_cast<int>(kAcrossPaperShare * commonest));
}

// The share of the light sampled row y lets through in samples [from, to), against the paper of
// rows top and bottom (taken in proportion, so a gradual change of light between them is no
// darkening). Nothing where too few samples show paper.
std::optional<double> RowShare(const cv::Mat &sampled, int y, int top, int bottom, int paper,
                               int from, int to) {
  const unsigned char *row = sampled.ptr<unsigned char>(y);
  const unsigned char *first = sampled.ptr<unsigned char>(top);
  const unsigned char *last = sampled.ptr<unsigned char>(bottom);
  const double along = static_cast<double>(y - top) / (bottom - top);
  std::vector<double> shares;
  shares.reserve(to - from);
  for (int k = from; k < to; ++k) {
    if (first[k] <= paper || last[k] <= paper)
      continue;
    shares.push_back(row[k] / (first[k] + along * (last[k] - first[k])));
  }
  if (shares.size() * 4 < static_cast<std::size_t>(to - from))
    return std::nullopt;
  const auto at = shares.begin() + static_cast<std::ptrdiff_t>(kShareQuantile * shares.size());
  std::nth_element(shares.begin(), at, shares.end());
  return std::max(*at, 0.05);
}

// The rows of one stretch a line covers.
struct Band {
  int first = 0;
  int last = -1;
};

// Which rows of one stretch are darker than the paper beside them on most of it; each row is
// tallied when first asked about (few are: those near a row dark at the paper's first columns).
class DarkRows {
public:
  DarkRows(const cv::Mat &sampled, int stretch, int reach, int paper)
      : m_sampled(sampled), m_stretch(stretch), m_reach(reach), m_paper(paper),
        m_known(sampled.rows, -1) {}
  int size() const { return m_sampled.rows; }
  bool operator[](int y) {
    if (y < m_reach || y >= m_sampled.rows - m_reach)
      return false;
    if (m_known[y] < 0)
      m_known[y] = MostlyDark(TallyAcross(m_sampled, y, m_reach, m_paper, m_stretch * kPerStretch,
                                          (m_stretch + 1) * kPerStretch),
                              kPerStretch, kAcrossRows);
    return m_known[y] != 0;
  }

private:
  const cv::Mat &m_sampled;
  int m_stretch;
  int m_reach;
  int m_paper;
  std::vector<signed char> m_known;
};

// The band of dark rows of a stretch that meets rows [from, to], dark rows within reach of one
// another taken together; none when no dark row lies there.
std::optional<Band> BandNear(DarkRows &dark, int from, int to, int reach) {
  from = std::max(from, 0);
  to = std::min(to, static_cast<int>(dark.size()) - 1);
  int y = from;
  while (y <= to && !dark[y])
    ++y;
  if (y > to)
    return std::nullopt;
  Band band{y, y};
  for (int k = y - 1; k >= 0 && k >= band.first - reach; --k)
    if (dark[k])
      band.first = k;
  for (int k = y + 1; k < static_cast<int>(dark.size()) && k <= band.last + reach; ++k)
    if (dark[k])
      band.last = k;
  return band;
}

// Lifts the page's columns of stretch s over the rows about band by the share of the light each
// lets through there.
void LiftStretch(cv::Mat &page, const cv::Mat &sampled, int s, const Band &band, int reach,
                 int paper) {
  const int top = std::max(0, band.first - reach);
  const int bottom = std::min(band.last + reach, page.rows - 1);
  const int from = s * kPerStretch;
  const int to = from + kPerStretch;
  const int left = s * page.cols / kStretches;
  const int right = (s + 1) * page.cols / kStretches;
  for (int y = top + 1; y < bottom; ++y) {
    const std::optional<double> share = RowShare(sampled, y, top, bottom, paper, from, to);
    if (!share || *share > kWholeLight)
      continue;
    const std::array<unsigned char, 256> lifted = LiftedGreys(*share);
    unsigned char *row = page.ptr<unsigned char>(y);
    for (int x = left; x < right; ++x)
      row[x] = lifted[row[x]];
  }
}

} // namespace

int RemoveLinesAcross(cv::Mat &page) {
  const int reach = std::max(kLeastAcrossReach, page.rows / kAcrossReachShare);
  if (page.empty() || page.type() != CV_8UC1 || page.rows <= 4 * reach ||
      page.cols < kSampledColumns)
    return 0;
  const cv::Mat sampled = SampledColumns(page);
  const int paper = AcrossPaper(sampled);
  const int end = kSampledColumns / kEndShare;
  // Rows dark at the paper's first columns come first: a printed line, however long, stops
  // inside the margins, and few rows pass.
  std::vector<int> starts;
  for (int y = reach; y < page.rows - reach; ++y) {
    const AcrossTally t = TallyAcross(sampled, y, reach, paper, 0, end);
    if (t.nPaper > 0 && t.nDark >= kEndRows * t.nPaper)
      starts.push_back(y);
  }
  if (starts.empty())
    return 0;
  std::vector<DarkRows> dark;
  for (int s = 0; s < kStretches; ++s)
    dark.emplace_back(sampled, s, reach, paper);
  int lines = 0;
  int after = 0; // rows above this are taken
  for (int y : starts) {
    if (y < after || !dark[0][y])
      continue;
    // Followed stretch by stretch to the far edge, where it must be dark at the paper's last
    // columns too.
    std::array<Band, kStretches> bands;
    std::optional<Band> band = BandNear(dark[0], y, y, reach);
    bool across = true;
    for (int s = 0; s < kStretches && across; ++s) {
      if (s > 0)
        band = BandNear(dark[s], band->first - kWander, band->last + kWander, reach);
      across = band.has_value();
      if (across)
        bands[s] = *band;
    }
    if (!across)
      continue;
    bool farEnd = false;
    for (int k = bands.back().first; k <= bands.back().last && !farEnd; ++k) {
      const AcrossTally t =
          TallyAcross(sampled, k, reach, paper, kSampledColumns - end, kSampledColumns);
      farEnd = t.nPaper > 0 && t.nDark >= kEndRows * t.nPaper;
    }
    if (!farEnd)
      continue;
    for (int s = 0; s < kStretches; ++s)
      LiftStretch(page, sampled, s, bands[s], reach, paper);
    after = bands[0].last + reach;
    ++lines;
  }
  return lines;
}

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
      lifts.emplace_back(x, LiftedGreys(*share));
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
