#include <quillon/scan_streaks.h>

#include <algorithm>
#include <array>
#include <cstddef>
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
// the paper's, high enough that print on the row (a bubble's outline and letter, a mark) does not
// count, low enough that noise does not; over a stretch, and over the kShareWindow samples to
// either side of one.
constexpr double kStretchQuantile = 0.6;
constexpr double kNearQuantile = 0.75;
constexpr int kShareWindow = 4;
// Rows letting through more than this share of the light are left as they are.
constexpr double kWholeLight = 0.99;
// Beside a line across, paper is at least this share of the page's commonest grey: the light grey
// of a bubble's outline a few rows off is no paper to measure against.
constexpr double kAcrossPaperShare = 0.8;
// A line across is darker on this share of the row where both sides show paper (a bubble's
// letter seen through a crease may not be).
constexpr double kAcrossRows = 0.8;
// The page's commonest grey is taken on every this many rows.
constexpr int kPaperRowStep = 8;
// Pixels this close to the scan's edge blend with the white beyond it.
constexpr float kScanEdgeMargin = 2.0F;

// A line across is followed in this many stretches of the page's width: a scan's perspective
// bends it by a few rows from one side to the other, which a page placed by its anchors keeps.
constexpr int kStretches = 8;
constexpr int kPerStretch = kSampledColumns / kStretches;
// From one stretch to the next a line moves by at most this many rows.
constexpr int kWander = 3;

// The page's pixels on kSampledColumns columns, and on each row the samples [first, last) that
// lie inside the scan: beyond its edges the registered page is white, which a line across
// cannot darken.
class AcrossSamples {
public:
  AcrossSamples(const cv::Mat &page, const std::array<cv::Point2f, 4> &scan)
      : m_page(page), m_first(page.rows, kSampledColumns), m_last(page.rows, 0) {
    for (int k = 0; k < kSampledColumns; ++k)
      m_xs[k] = static_cast<int>((k + 0.5) * page.cols / kSampledColumns);
    // Each side of the outline as the rows it spans, the column at its first and the columns it
    // moves by a row.
    struct Side {
      float top = 0, bottom = 0, x = 0, slope = 0;
    };
    std::array<Side, 4> sides;
    for (int e = 0; e < 4; ++e) {
      const cv::Point2f &a = scan[e];
      const cv::Point2f &b = scan[(e + 1) % 4];
      if (a.y != b.y)
        sides[e] = {std::min(a.y, b.y), std::max(a.y, b.y), a.x, (b.x - a.x) / (b.y - a.y)};
      sides[e].x -= sides[e].slope * a.y;
    }
    for (int y = 0; y < page.rows; ++y) {
      // The scan is convex: a row crosses its outline twice at most.
      float left = static_cast<float>(page.cols);
      float right = -1.0F;
      const float at = static_cast<float>(y);
      for (const Side &side : sides) {
        if (at < side.top || at >= side.bottom)
          continue;
        const float x = side.x + at * side.slope;
        left = std::min(left, x);
        right = std::max(right, x);
      }
      left += kScanEdgeMargin;
      right -= kScanEdgeMargin;
      const auto first = std::lower_bound(m_xs.cbegin(), m_xs.cend(), left);
      const auto last = std::upper_bound(first, m_xs.cend(), right);
      m_first[y] = static_cast<int>(first - m_xs.cbegin());
      m_last[y] = static_cast<int>(std::max(first, last) - m_xs.cbegin());
    }
  }
  int rows() const { return m_page.rows; }
  const unsigned char *row(int y) const { return m_page.ptr<unsigned char>(y); }
  int x(int k) const { return m_xs[k]; }
  int first(int y) const { return m_first[y]; }
  int last(int y) const { return m_last[y]; }

private:
  const cv::Mat &m_page;
  std::array<int, kSampledColumns> m_xs;
  std::vector<int> m_first;
  std::vector<int> m_last;
};

// Samples [from, to) of row y, those inside the scan, against the paper reach rows above and
// below: how many show paper on both sides (a ramp of light, a shadow's edge, is darker than one
// side only), and of those how many are darker than both.
struct AcrossTally {
  int nSamples = 0;
  int nPaper = 0;
  int nDark = 0;
};
AcrossTally TallyAcross(const AcrossSamples &samples, int y, int reach, int paper, int from,
                        int to) {
  const unsigned char *row = samples.row(y);
  const unsigned char *above = samples.row(y - reach);
  const unsigned char *below = samples.row(y + reach);
  from = std::max(from, samples.first(y));
  to = std::min(to, samples.last(y));
  AcrossTally t;
  for (int k = from; k < to; ++k) {
    ++t.nSamples;
    const int x = samples.x(k);
    const int beside = std::min(above[x], below[x]);
    if (beside <= paper)
      continue;
    ++t.nPaper;
    t.nDark += DarkerThan(row[x], beside);
  }
  return t;
}

bool MostlyDark(const AcrossTally &t, double share) {
  return t.nSamples > 0 && t.nPaper * 4 >= t.nSamples && t.nDark >= share * t.nPaper;
}

// Whether the first or the last end samples of row y inside the scan are darker than the paper
// reach rows above and below on most of those where both show paper. Every row is asked at the
// paper's first columns: the answer is given as soon as it is known.
bool DarkAtAcrossEnd(const AcrossSamples &samples, int y, int reach, int paper, int end,
                     bool last) {
  const unsigned char *row = samples.row(y);
  const unsigned char *above = samples.row(y - reach);
  const unsigned char *below = samples.row(y + reach);
  const int from = last ? std::max(samples.first(y), samples.last(y) - end) : samples.first(y);
  const int to = last ? samples.last(y) : std::min(samples.last(y), samples.first(y) + end);
  int nDark = 0;
  int nLight = 0; // paper beside, and no darker
  for (int k = from; k < to; ++k) {
    const int x = samples.x(k);
    const int beside = std::min(above[x], below[x]);
    if (beside <= paper)
      continue;
    if (DarkerThan(row[x], beside))
      ++nDark;
    else if (++nLight > (1.0 - kEndRows) / kEndRows * (nDark + to - k - 1))
      return false;
  }
  return nDark > 0 && nDark >= kEndRows * (nDark + nLight);
}

// The grey beside a line across above which is paper.
int AcrossPaper(const AcrossSamples &samples) {
  std::array<int, 256> counts{};
  for (int y = 0; y < samples.rows(); y += kPaperRowStep) {
    const unsigned char *row = samples.row(y);
    for (int k = samples.first(y); k < samples.last(y); ++k)
      ++counts[row[samples.x(k)]];
  }
  const auto commonest = std::max_element(counts.begin(), counts.end()) - counts.begin();
  return std::max(kPaperBeside, static_cast<int>(kAcrossPaperShare * commonest));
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
  DarkRows(const AcrossSamples &samples, int stretch, int reach, int paper)
      : m_samples(samples), m_stretch(stretch), m_reach(reach), m_paper(paper),
        m_known(samples.rows(), -1) {}
  int size() const { return m_samples.rows(); }
  bool operator[](int y) {
    if (y < m_reach || y >= m_samples.rows() - m_reach)
      return false;
    if (m_known[y] < 0)
      m_known[y] = MostlyDark(TallyAcross(m_samples, y, m_reach, m_paper, m_stretch * kPerStretch,
                                          (m_stretch + 1) * kPerStretch),
                              kAcrossRows);
    return m_known[y] != 0;
  }

private:
  const AcrossSamples &m_samples;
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

// The paper near row y at sample k: the lightest of the rows within a third of the reach of it,
// so that a line of small print there (a caption, the next row of bubbles) still leaves paper to
// measure against.
int PaperNear(const AcrossSamples &samples, int y, int reach, int k) {
  const int spread = reach / 3;
  const int x = samples.x(k);
  int lightest = 0;
  for (int r = std::max(0, y - spread); r <= std::min(y + spread, samples.rows() - 1); ++r)
    lightest = std::max<int>(lightest, samples.row(r)[x]);
  return lightest;
}

// The rows about a line across, sample by sample: the paper on rows top and bottom, the rows in
// between from first on to lift (those above first are lifted for a line before).
struct LineRows {
  std::array<int, kSampledColumns> top{};
  std::array<int, kSampledColumns> bottom{};
  std::array<int, kSampledColumns> first{};
  std::array<int, kSampledColumns> above{};
  std::array<int, kSampledColumns> under{};
};

LineRows RowsAbout(const AcrossSamples &samples, const std::array<Band, kStretches> &bands,
                   int reach, std::array<int, kStretches> &lifted) {
  LineRows rows;
  for (int s = 0; s < kStretches; ++s) {
    const int top = std::max(0, bands[s].first - reach);
    const int bottom = std::min(bands[s].last + reach, samples.rows() - 1);
    for (int k = s * kPerStretch; k < (s + 1) * kPerStretch; ++k) {
      rows.top[k] = top;
      rows.bottom[k] = bottom;
      rows.first[k] = std::max(top + 1, lifted[s]);
      rows.above[k] = PaperNear(samples, top, reach, k);
      rows.under[k] = PaperNear(samples, bottom, reach, k);
    }
    lifted[s] = std::max(lifted[s], bottom);
  }
  return rows;
}

// One sample's stretch of one row of the page to divide by the share of the light it lets
// through.
struct RowLift {
  int y = 0;
  int left = 0;
  int right = 0;
  double share = 1.0;
};

// The shares of the light measured on samples [a, b) of a row: the given quantile of them (print
// on the row darkens more than the line alone, never less), or nothing where too few show paper.
std::optional<double> ShareAmong(const std::array<double, kSampledColumns> &shares,
                                 const std::array<bool, kSampledColumns> &measured, int a, int b,
                                 double quantile) {
  std::array<double, kSampledColumns> near;
  int n = 0;
  for (int j = a; j < b; ++j)
    if (measured[j])
      near[n++] = shares[j];
  if (n * 4 < b - a || n < 2)
    return std::nullopt;
  const auto at = near.begin() + static_cast<std::ptrdiff_t>(quantile * n);
  std::nth_element(near.begin(), at, near.begin() + n);
  return *at;
}

// The lifts of the rows about a line, measured on the page as scanned: each sample's grey over
// the paper above and below it (taken in proportion, so a gradual change of light between them is
// no darkening) where both show paper, and a sample's share among those of its stretch, as many
// that a mark and the bubbles beside it leave paper enough to measure. A thin line steps from one
// row to the next inside a stretch: where the samples within kShareWindow of one let more light
// through, it is lifted no more than they say, so print beside the step keeps its grey.
void LiftsAbout(const AcrossSamples &samples, int cols, const LineRows &rows, int paper,
                std::vector<RowLift> &lifts) {
  const int from = *std::min_element(rows.first.begin(), rows.first.end());
  const int to = *std::max_element(rows.bottom.begin(), rows.bottom.end());
  std::array<double, kSampledColumns> shares;
  std::array<bool, kSampledColumns> measured;
  for (int y = from; y < to; ++y) {
    const unsigned char *row = samples.row(y);
    const int first = samples.first(y);
    const int last = samples.last(y);
    for (int k = first; k < last; ++k) {
      const double along = static_cast<double>(y - rows.top[k]) / (rows.bottom[k] - rows.top[k]);
      shares[k] = row[samples.x(k)] / (rows.above[k] + along * (rows.under[k] - rows.above[k]));
      measured[k] = y >= rows.first[k] && y < rows.bottom[k] && rows.above[k] > paper &&
                    rows.under[k] > paper;
    }
    for (int k = first; k < last; ++k) {
      if (y < rows.first[k] || y >= rows.bottom[k])
        continue;
      const int stretch = k / kPerStretch * kPerStretch;
      std::optional<double> share =
          ShareAmong(shares, measured, std::max(first, stretch),
                     std::min(last, stretch + kPerStretch), kStretchQuantile);
      const std::optional<double> near =
          ShareAmong(shares, measured, std::max(first, k - kShareWindow),
                     std::min(last, k + kShareWindow + 1), kNearQuantile);
      if (share && near)
        share = std::max(*share, *near);
      if (share && *share <= kWholeLight)
        lifts.push_back({y, k * cols / kSampledColumns, (k + 1) * cols / kSampledColumns,
                         std::max(*share, 0.05)});
    }
  }
}

} // namespace

int RemoveLinesAcross(cv::Mat &page, const std::array<cv::Point2f, 4> &scan) {
  const int reach = std::max(kLeastAcrossReach, page.rows / kAcrossReachShare);
  if (page.empty() || page.type() != CV_8UC1 || page.rows <= 4 * reach ||
      page.cols < kSampledColumns)
    return 0;
  const AcrossSamples samples(page, scan);
  const int paper = AcrossPaper(samples);
  const int end = kSampledColumns / kEndShare;
  // Rows dark at the paper's first columns come first: a printed line, however long, stops
  // inside the margins, and few rows pass.
  std::vector<int> starts;
  for (int y = reach; y < page.rows - reach; ++y)
    if (DarkAtAcrossEnd(samples, y, reach, paper, end, false))
      starts.push_back(y);
  if (starts.empty())
    return 0;
  std::vector<DarkRows> dark;
  for (int s = 0; s < kStretches; ++s)
    dark.emplace_back(samples, s, reach, paper);
  std::vector<RowLift> lifts;
  std::array<int, kStretches> lifted{}; // the rows of each stretch above this have lifts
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
    for (int k = bands.back().first; k <= bands.back().last && !farEnd; ++k)
      farEnd = DarkAtAcrossEnd(samples, k, reach, paper, end, true);
    if (!farEnd)
      continue;
    LiftsAbout(samples, page.cols, RowsAbout(samples, bands, reach, lifted), paper, lifts);
    after = bands[0].last + reach;
    ++lines;
  }
  // Every share is taken before any row is lifted.
  for (const RowLift &lift : lifts) {
    unsigned char *row = page.ptr<unsigned char>(lift.y);
    for (int x = lift.left; x < lift.right; ++x)
      row[x] = cv::saturate_cast<unsigned char>(row[x] / lift.share);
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
