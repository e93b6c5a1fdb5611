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

#include <quillon/processor_features.h>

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

// Each target of a group with its pixel and right neighbour as one 16-bit value (the pixel in
// the low byte), on the source row above the target and on the row below, and its fractions.
struct Group {
  __m256i upper;
  __m256i lower;
  __m256i fx;
  __m256i fy;
};

// Sums wrap as the vector lanes do.
inline int WrappedSum(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

// The group of 16 targets from x, when it reads at most two neighbouring row pairs and each half
// of eight reads within 16 bytes of one row: two loads per row and byte shuffles. Its positions
// are taken relative to each half's first column and the first row, which fit 16 bits.
[[gnu::target("avx2")]] inline std::optional<Group>
ShuffledGroup(const std::uint8_t *data, std::size_t step, const Columns &columns, unsigned lastBase,
              unsigned lastFirstRow, int x, int rowX, int rowY) {
  // The columns and rows run monotonically along the target row, so the least are at the ends
  // (the checks below hold whatever they are).
  const int *columnX = columns.x + x;
  const int *columnY = columns.y + x;
  constexpr int kPixelBits = 2 * kFractionBits;
  // A half near the row's end loads the row's last 16 bytes.
  const int lastLoad = static_cast<int>(lastBase);
  const int baseA = std::min(
      std::min(WrappedSum(rowX, columnX[0]), WrappedSum(rowX, columnX[7])) >> kPixelBits, lastLoad);
  const int baseB =
      std::min(std::min(WrappedSum(rowX, columnX[8]), WrappedSum(rowX, columnX[15])) >> kPixelBits,
               lastLoad);
  const int firstRow =
      std::min(WrappedSum(rowY, columnY[0]), WrappedSum(rowY, columnY[15])) >> kPixelBits;
  if (static_cast<unsigned>(baseA) > lastBase || static_cast<unsigned>(baseB) > lastBase ||
      static_cast<unsigned>(firstRow) > lastFirstRow)
    return std::nullopt;
  // Lanes 0-3 of each load are in the first half, 4-7 in the second.
  const __m256i fromX = _mm256_set_m128i(_mm_set1_epi32(WrappedSum(rowX, -(baseB << kPixelBits))),
                                         _mm_set1_epi32(WrappedSum(rowX, -(baseA << kPixelBits))));
  const __m256i fromY = _mm256_set1_epi32(WrappedSum(rowY, -(firstRow << kPixelBits)));
  const __m256i relativeX =
      _mm256_packs_epi32(_mm256_add_epi32(Load(columns.groupedX + x), fromX),
                         _mm256_add_epi32(Load(columns.groupedX + x + 8), fromX));
  const __m256i relativeY =
      _mm256_packs_epi32(_mm256_add_epi32(Load(columns.groupedY + x), fromY),
                         _mm256_add_epi32(Load(columns.groupedY + x + 8), fromY));
  // In unsigned 16 bits, so that a position before the first or a saturated one fails too: every
  // pixel's right neighbour among its half's 16 bytes, every row the first or the next.
  const __m256i beyond =
      _mm256_or_si256(_mm256_subs_epu16(relativeX, _mm256_set1_epi16((15 << kPixelBits) - 1)),
                      _mm256_srli_epi16(relativeY, kPixelBits + 1));
  if (!_mm256_testz_si256(beyond, beyond))
    return std::nullopt;
  const std::uint8_t *row = data + static_cast<std::size_t>(firstRow) * step;
  const __m256i row0 = LoadTwo(row + baseA, row + baseB);
  row += step;
  const __m256i row1 = LoadTwo(row + baseA, row + baseB);
  row += step;
  const __m256i row2 = LoadTwo(row + baseA, row + baseB);
  // A turned page is read along a slant, which the processor does not foresee: ask for the rows
  // the targets a few rows down will read.
  _mm_prefetch(reinterpret_cast<const char *>(row + 8 * step + baseA), _MM_HINT_T0);
  // The pixel's byte and the next one's.
  const __m256i offset = _mm256_srli_epi16(relativeX, kPixelBits);
  const __m256i pick =
      _mm256_add_epi16(_mm256_mullo_epi16(offset, _mm256_set1_epi16(257)), _mm256_set1_epi16(256));
  const __m256i pairs0 = _mm256_shuffle_epi8(row0, pick);
  const __m256i pairs1 = _mm256_shuffle_epi8(row1, pick);
  const __m256i pairs2 = _mm256_shuffle_epi8(row2, pick);
  const __m256i next =
      _mm256_sub_epi16(_mm256_setzero_si256(), _mm256_srli_epi16(relativeY, kPixelBits));
  const __m256i fractionMask = _mm256_set1_epi16(kFractionMask);
  return Group{_mm256_blendv_epi8(pairs0, pairs1, next), _mm256_blendv_epi8(pairs1, pairs2, next),
               _mm256_and_si256(_mm256_srli_epi16(relativeX, kFractionBits), fractionMask),
               _mm256_and_si256(_mm256_srli_epi16(relativeY, kFractionBits), fractionMask)};
}

// The 16-bit pair at each byte offset from `from`. Each gather brings a pixel and its right
// neighbour, and two bytes more, dropped.
[[gnu::target("avx2")]] inline __m256i GatheredPair(const std::uint8_t *from, __m256i at) {
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int *>(from), at, 1),
                          _mm256_set1_epi32(0xffff));
}

// The group of 16 targets from x by gathers, when every pixel lies at least three before its
// row's end and one above the last row.
[[gnu::target("avx2")]] inline std::optional<Group>
GatheredGroup(const Source &s, const Columns &columns, int x, int rowX, int rowY) {
  // Positions in 1/32 pixel of columns 0-3 and 8-11, then of the others.
  const __m256i baseX = _mm256_set1_epi32(rowX);
  const __m256i baseY = _mm256_set1_epi32(rowY);
  const __m256i xa = _mm256_srai_epi32(_mm256_add_epi32(baseX, Load(columns.groupedX + x)), 5);
  const __m256i xb = _mm256_srai_epi32(_mm256_add_epi32(baseX, Load(columns.groupedX + x + 8)), 5);
  const __m256i ya = _mm256_srai_epi32(_mm256_add_epi32(baseY, Load(columns.groupedY + x)), 5);
  const __m256i yb = _mm256_srai_epi32(_mm256_add_epi32(baseY, Load(columns.groupedY + x + 8)), 5);
  const __m256i sxa = _mm256_srai_epi32(xa, 5);
  const __m256i sxb = _mm256_srai_epi32(xb, 5);
  const __m256i sya = _mm256_srai_epi32(ya, 5);
  const __m256i syb = _mm256_srai_epi32(yb, 5);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lastX = _mm256_set1_epi32(s.width - 4);
  const __m256i lastY = _mm256_set1_epi32(s.height - 2);
  const __m256i outside = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpgt_epi32(zero, sxa), _mm256_cmpgt_epi32(sxa, lastX)),
          _mm256_or_si256(_mm256_cmpgt_epi32(zero, sya), _mm256_cmpgt_epi32(sya, lastY))),
      _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpgt_epi32(zero, sxb), _mm256_cmpgt_epi32(sxb, lastX)),
          _mm256_or_si256(_mm256_cmpgt_epi32(zero, syb), _mm256_cmpgt_epi32(syb, lastY))));
  if (!_mm256_testz_si256(outside, outside))
    return std::nullopt;
  const __m256i step = _mm256_set1_epi32(static_cast<int>(s.step));
  const __m256i atA = _mm256_add_epi32(_mm256_mullo_epi32(sya, step), sxa);
  const __m256i atB = _mm256_add_epi32(_mm256_mullo_epi32(syb, step), sxb);
  const std::uint8_t *lowerRow = s.data + s.step;
  const __m256i fractionMask = _mm256_set1_epi32(kFractionMask);
  return Group{
      _mm256_packus_epi32(GatheredPair(s.data, atA), GatheredPair(s.data, atB)),
      _mm256_packus_epi32(GatheredPair(lowerRow, atA), GatheredPair(lowerRow, atB)),
      _mm256_packs_epi32(_mm256_and_si256(xa, fractionMask), _mm256_and_si256(xb, fractionMask)),
      _mm256_packs_epi32(_mm256_and_si256(ya, fractionMask), _mm256_and_si256(yb, fractionMask))};
}

// The source and the columns by value: the stores to the row cannot change them.
[[gnu::target("avx2")]] void WarpRowAvx2(const Source s, const Columns columns, int rowX, int rowY,
                                         int width, std::uint8_t *out) {
  // Shuffles read 16 bytes of each half's row, and two rows after the first.
  const bool shuffles = s.width >= 16 && s.height >= 3;
  const unsigned lastBase = static_cast<unsigned>(s.width - 16);
  const unsigned lastFirstRow = static_cast<unsigned>(s.height - 3);
  const std::uint8_t *const data = s.data;
  const std::size_t step = s.step;
  const __m256i whole = _mm256_set1_epi16(32);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    std::optional<Group> group;
    if (shuffles)
      group = ShuffledGroup(data, step, columns, lastBase, lastFirstRow, x, rowX, rowY);
    if (!group)
      group = GatheredGroup(s, columns, x, rowX, rowY);
    if (!group) {
      WarpRowPlain(s, columns.x + x, columns.y + x, rowX, rowY, 16, out + x);
      continue;
    }
    // Along x in 16 bits (at most 255 x 32): the weights 32 - fx and fx as a byte pair.
    const __m256i pairWeights =
        _mm256_add_epi16(_mm256_mullo_epi16(group->fx, _mm256_set1_epi16(255)), whole);
    const __m256i top = _mm256_maddubs_epi16(group->upper, pairWeights);
    const __m256i bottom = _mm256_maddubs_epi16(group->lower, pairWeights);
    // Along y in 16 bits: (32 top + fy (bottom - top) + 512) >> 10 is
    // (top + floor(fy (bottom - top) / 32) + 16) >> 5, and that floor is the high half of
    // 2 (bottom - top) x 1024 fy (each within 16 bits).
    const __m256i slope = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(bottom, top), 1),
                                             _mm256_slli_epi16(group->fy, 10));
    const __m256i words =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(top, slope), _mm256_set1_epi16(16)), 5);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(bytes));
  }
  WarpRowPlain(s, columns.x + x, columns.y + x, rowX, rowY, width - x, out + x);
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
