// The warp follows the image library's fixed-point scheme: source positions in 1/32 pixel
// (the inverse matrix scaled by 1024 and rounded per column and per row), weights in 1/32 per
// axis, and the sum rounded once. Pages are scaled by a few percent and turned by a few degrees
// at most, so a group of 16 targets mostly reads one or two neighbouring row pairs within a few
// more than 16 columns: those groups load 16 bytes of each row per half and pick their pixels
// with byte shuffles. The others are gathered, and those at the page's edge are done one by one
// with the border.
#include <quillon/grey_warp.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace quillon {

namespace {

constexpr int kPositionScale = 1024; // the matrix's fixed point
constexpr int kFractionBits = 5;     // 1/32 pixel
constexpr int kFractionMask = (1 << kFractionBits) - 1;
constexpr int kRounding = kPositionScale / (1 << kFractionBits) / 2;

struct Source {
  const std::uint8_t *data;
  std::size_t step;
  int width;
  int height;
  std::uint8_t border;
};

// One target pixel from its source position (both axes in 1/1024 pixel, rounding included).
std::uint8_t WarpedPixel(const Source &s, int xFixed, int yFixed) {
  const int x = xFixed >> kFractionBits;
  const int y = yFixed >> kFractionBits;
  const int sx = x >> kFractionBits;
  const int sy = y >> kFractionBits;
  const int fx = x & kFractionMask;
  const int fy = y & kFractionMask;
  int p00;
  int p01;
  int p10;
  int p11;
  if (static_cast<unsigned>(sx) < static_cast<unsigned>(s.width - 1) &&
      static_cast<unsigned>(sy) < static_cast<unsigned>(s.height - 1)) {
    const std::uint8_t *p = s.data + static_cast<std::size_t>(sy) * s.step + sx;
    p00 = p[0];
    p01 = p[1];
    p10 = p[s.step];
    p11 = p[s.step + 1];
  } else if (sx >= s.width || sx + 1 < 0 || sy >= s.height || sy + 1 < 0) {
    return s.border;
  } else {
    const auto at = [&s](int px, int py) -> int {
      return px >= 0 && px < s.width && py >= 0 && py < s.height
                 ? s.data[static_cast<std::size_t>(py) * s.step + px]
                 : s.border;
    };
    p00 = at(sx, sy);
    p01 = at(sx + 1, sy);
    p10 = at(sx, sy + 1);
    p11 = at(sx + 1, sy + 1);
  }
  // The image library's weights are (32 - fx)(32 - fy) x 32 and so on, summing to 32768 (the
  // one at a whole position is 32767 with 1 on the far corner, which rounds alike).
  const int top = p00 * (32 - fx) + p01 * fx;
  const int bottom = p10 * (32 - fx) + p11 * fx;
  return static_cast<std::uint8_t>((top * (32 - fy) + bottom * fy + 512) >> 10);
}

void WarpRowPlain(const Source &s, const int *columnX, const int *columnY, int rowX, int rowY,
                  int width, std::uint8_t *out) {
  for (int x = 0; x < width; ++x)
    out[x] = WarpedPixel(s, rowX + columnX[x], rowY + columnY[x]);
}

[[gnu::target("avx2")]] inline __m256i Load(const int *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Sixteen bytes at a and sixteen at b.
[[gnu::target("avx2")]] inline __m256i LoadTwo(const std::uint8_t *a, const std::uint8_t *b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), 1);
}

// The per-column positions: as they are for the pixel-by-pixel path, and grouped for the AVX2
// path, whose groups of 16 take columns 0-3 and 8-11 in one load and 4-7 and 12-15 in the next,
// so that packing two loads to 16 bits gives the columns in order.
struct Columns {
  const int *x;
  const int *y;
  const int *groupedX;
  const int *groupedY;
};

std::vector<int> Grouped(const std::vector<int> &column) {
  std::vector<int> grouped(column);
  for (std::size_t group = 0; group + 16 <= column.size(); group += 16)
    for (int i = 0; i < 4; ++i) {
      grouped[group + 4 + i] = column[group + 8 + i];
      grouped[group + 8 + i] = column[group + 4 + i];
    }
  return grouped;
}

// Each pixel of a target group and its right neighbour as one 16-bit value (the pixel in the
// low byte), on the source row above the target and on the row below.
struct Pairs {
  __m256i upper;
  __m256i lower;
};

// When the group's 16 targets read at most two neighbouring row pairs, and each half of eight
// reads within 16 bytes of one row: two loads per row and byte shuffles. `sx` and `sy` are the
// targets' source columns and rows (16 bits, in order), `firstRow` the lesser of the first and
// last target's row, already known to lie at least three above the source's end.
[[gnu::target("avx2")]] inline std::optional<Pairs>
ShuffledPairs(const Source &s, __m256i sx, __m256i sy, int firstRow, __m256i lastBase) {
  // Each half's lowest column is at one of its ends: the columns run monotonically.
  const __m256i firstOfHalf = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
                                               0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
  const __m256i lastOfHalf =
      _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14,
                       15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i base =
      _mm256_min_epi16(_mm256_shuffle_epi8(sx, firstOfHalf), _mm256_shuffle_epi8(sx, lastOfHalf));
  const __m256i offset = _mm256_sub_epi16(sx, base);
  const __m256i below = _mm256_sub_epi16(sy, _mm256_set1_epi16(static_cast<short>(firstRow)));
  // Every check in unsigned 16 bits, so a column before the row or a saturated one fails too:
  // each half's 16 bytes lie inside the row, every pixel's right neighbour among them, every row
  // the first or the next.
  const __m256i beyond =
      _mm256_or_si256(_mm256_or_si256(_mm256_subs_epu16(base, lastBase),
                                      _mm256_subs_epu16(offset, _mm256_set1_epi16(14))),
                      _mm256_subs_epu16(below, _mm256_set1_epi16(1)));
  if (!_mm256_testz_si256(beyond, beyond))
    return std::nullopt;
  const int baseA = static_cast<std::uint16_t>(_mm256_cvtsi256_si32(base));
  const int baseB = _mm256_extract_epi16(base, 8);
  const std::uint8_t *row = s.data + static_cast<std::size_t>(firstRow) * s.step;
  const __m256i row0 = LoadTwo(row + baseA, row + baseB);
  row += s.step;
  const __m256i row1 = LoadTwo(row + baseA, row + baseB);
  row += s.step;
  const __m256i row2 = LoadTwo(row + baseA, row + baseB);
  // A turned page is read along a slant, which the processor does not foresee: ask for the rows
  // the targets a few rows down will read.
  _mm_prefetch(reinterpret_cast<const char *>(row + 8 * s.step + baseA), _MM_HINT_T0);
  // The pixel's byte and the next one's.
  const __m256i pick =
      _mm256_add_epi16(_mm256_mullo_epi16(offset, _mm256_set1_epi16(257)), _mm256_set1_epi16(256));
  const __m256i pairs0 = _mm256_shuffle_epi8(row0, pick);
  const __m256i pairs1 = _mm256_shuffle_epi8(row1, pick);
  const __m256i pairs2 = _mm256_shuffle_epi8(row2, pick);
  const __m256i next = _mm256_cmpeq_epi16(below, _mm256_set1_epi16(1));
  return Pairs{_mm256_blendv_epi8(pairs0, pairs1, next), _mm256_blendv_epi8(pairs1, pairs2, next)};
}

// The 16-bit pair at each byte offset from `from`. Each gather brings a pixel and its right
// neighbour, and two bytes more, dropped.
[[gnu::target("avx2")]] inline __m256i GatheredPair(const std::uint8_t *from, __m256i at) {
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int *>(from), at, 1),
                          _mm256_set1_epi32(0xffff));
}

// Every pixel lies at least three before its row's end and one above the last row. The lanes of
// `sxa`, `sya` are columns 0-3 and 8-11 of the group, those of `sxb`, `syb` 4-7 and 12-15.
[[gnu::target("avx2")]] inline Pairs GatheredPairs(const Source &s, __m256i sxa, __m256i sya,
                                                   __m256i sxb, __m256i syb) {
  const __m256i step = _mm256_set1_epi32(static_cast<int>(s.step));
  const __m256i atA = _mm256_add_epi32(_mm256_mullo_epi32(sya, step), sxa);
  const __m256i atB = _mm256_add_epi32(_mm256_mullo_epi32(syb, step), sxb);
  const std::uint8_t *lowerRow = s.data + s.step;
  return {_mm256_packus_epi32(GatheredPair(s.data, atA), GatheredPair(s.data, atB)),
          _mm256_packus_epi32(GatheredPair(lowerRow, atA), GatheredPair(lowerRow, atB))};
}

[[gnu::target("avx2")]] void WarpRowAvx2(const Source &s, const Columns &columns, int rowX,
                                         int rowY, int width, std::uint8_t *out) {
  const __m256i baseX = _mm256_set1_epi32(rowX);
  const __m256i baseY = _mm256_set1_epi32(rowY);
  const __m256i fractionMask = _mm256_set1_epi32(kFractionMask);
  const __m256i zero = _mm256_setzero_si256();
  // A gather reads four bytes: its pixel must lie three before the row's end.
  const __m256i lastGathered = _mm256_set1_epi32(s.width - 4);
  const __m256i lastY = _mm256_set1_epi32(s.height - 2);
  // Shuffles load 16 bytes of a row and three rows from the first.
  const bool shuffles = s.width >= 16 && s.height >= 3;
  const __m256i lastBase = _mm256_set1_epi16(static_cast<short>(s.width - 16));
  const int lastFirstRow = s.height - 3;
  const __m256i whole = _mm256_set1_epi16(32);
  const __m256i half = _mm256_set1_epi32(512);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    // Positions in 1/32 pixel of the group's two halves (columns 0-3 and 8-11, then the others).
    const __m256i xa = _mm256_srai_epi32(_mm256_add_epi32(baseX, Load(columns.groupedX + x)), 5);
    const __m256i xb =
        _mm256_srai_epi32(_mm256_add_epi32(baseX, Load(columns.groupedX + x + 8)), 5);
    const __m256i ya = _mm256_srai_epi32(_mm256_add_epi32(baseY, Load(columns.groupedY + x)), 5);
    const __m256i yb =
        _mm256_srai_epi32(_mm256_add_epi32(baseY, Load(columns.groupedY + x + 8)), 5);
    const __m256i sxa = _mm256_srai_epi32(xa, 5);
    const __m256i sxb = _mm256_srai_epi32(xb, 5);
    const __m256i sya = _mm256_srai_epi32(ya, 5);
    const __m256i syb = _mm256_srai_epi32(yb, 5);
    // The rows run monotonically along the target row: the first row is at one end.
    const int firstRow =
        std::min(rowY + columns.y[x], rowY + columns.y[x + 15]) >> (2 * kFractionBits);
    std::optional<Pairs> pairs;
    if (shuffles && static_cast<unsigned>(firstRow) <= static_cast<unsigned>(lastFirstRow))
      pairs = ShuffledPairs(s, _mm256_packs_epi32(sxa, sxb), _mm256_packs_epi32(sya, syb), firstRow,
                            lastBase);
    if (!pairs) {
      const __m256i outside = _mm256_or_si256(
          _mm256_or_si256(
              _mm256_or_si256(_mm256_cmpgt_epi32(zero, sxa), _mm256_cmpgt_epi32(sxa, lastGathered)),
              _mm256_or_si256(_mm256_cmpgt_epi32(zero, sya), _mm256_cmpgt_epi32(sya, lastY))),
          _mm256_or_si256(
              _mm256_or_si256(_mm256_cmpgt_epi32(zero, sxb), _mm256_cmpgt_epi32(sxb, lastGathered)),
              _mm256_or_si256(_mm256_cmpgt_epi32(zero, syb), _mm256_cmpgt_epi32(syb, lastY))));
      if (!_mm256_testz_si256(outside, outside)) {
        WarpRowPlain(s, columns.x + x, columns.y + x, rowX, rowY, 16, out + x);
        continue;
      }
      pairs = GatheredPairs(s, sxa, sya, sxb, syb);
    }
    const __m256i fx =
        _mm256_packs_epi32(_mm256_and_si256(xa, fractionMask), _mm256_and_si256(xb, fractionMask));
    const __m256i fy =
        _mm256_packs_epi32(_mm256_and_si256(ya, fractionMask), _mm256_and_si256(yb, fractionMask));
    // Along x in 16 bits (at most 255 x 32): the weights 32 - fx and fx as a byte pair.
    const __m256i pairWeights =
        _mm256_add_epi16(_mm256_mullo_epi16(fx, _mm256_set1_epi16(255)), whole);
    const __m256i top = _mm256_maddubs_epi16(pairs->upper, pairWeights);
    const __m256i bottom = _mm256_maddubs_epi16(pairs->lower, pairWeights);
    // Along y summed in 32 bits.
    const __m256i upperWeight = _mm256_sub_epi16(whole, fy);
    const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(top, bottom),
                                          _mm256_unpacklo_epi16(upperWeight, fy));
    const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(top, bottom),
                                           _mm256_unpackhi_epi16(upperWeight, fy));
    const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, half), 10),
                                             _mm256_srai_epi32(_mm256_add_epi32(high, half), 10));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(bytes));
  }
  WarpRowPlain(s, columns.x + x, columns.y + x, rowX, rowY, width - x, out + x);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

} // namespace

void WarpGreyAffine(const cv::Mat &source, cv::Mat &target, const cv::Mat &matrix, cv::Size size,
                    const cv::Scalar &border) {
  if (!HasAvx2() || source.type() != CV_8UC1 || source.empty() || size.empty() ||
      matrix.rows != 2 || matrix.cols != 3 || source.cols > SHRT_MAX || source.rows > SHRT_MAX) {
    cv::warpAffine(source, target, matrix, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
    return;
  }
  // The inverse map, as the image library forms it.
  cv::Mat m;
  matrix.convertTo(m, CV_64F);
  std::array<double, 6> M;
  for (int i = 0; i < 6; ++i)
    M[i] = m.at<double>(i / 3, i % 3);
  double d = M[0] * M[4] - M[1] * M[3];
  d = d != 0 ? 1. / d : 0;
  const double a11 = M[4] * d;
  const double a22 = M[0] * d;
  M[0] = a11;
  M[1] *= -d;
  M[3] *= -d;
  M[4] = a22;
  const double b1 = -M[0] * M[2] - M[1] * M[5];
  const double b2 = -M[3] * M[2] - M[4] * M[5];
  M[2] = b1;
  M[5] = b2;

  const cv::Mat input = source.data == target.data ? source.clone() : source;
  target.create(size, CV_8UC1);
  std::vector<int> columnX(size.width);
  std::vector<int> columnY(size.width);
  for (int x = 0; x < size.width; ++x) {
    columnX[x] = cv::saturate_cast<int>(M[0] * x * kPositionScale);
    columnY[x] = cv::saturate_cast<int>(M[3] * x * kPositionScale);
  }
  const std::vector<int> groupedX = Grouped(columnX);
  const std::vector<int> groupedY = Grouped(columnY);
  const Columns columns{columnX.data(), columnY.data(), groupedX.data(), groupedY.data()};
  const Source s{input.data, input.step, input.cols, input.rows,
                 cv::saturate_cast<std::uint8_t>(border[0])};
  for (int y = 0; y < size.height; ++y) {
    const int rowX = cv::saturate_cast<int>((M[1] * y + M[2]) * kPositionScale) + kRounding;
    const int rowY = cv::saturate_cast<int>((M[4] * y + M[5]) * kPositionScale) + kRounding;
    WarpRowAvx2(s, columns, rowX, rowY, size.width, target.ptr(y));
  }
}

} // namespace quillon
