// The warp follows the image library's fixed-point scheme: source positions in 1/32 pixel
// (the inverse matrix scaled by 1024 and rounded per column and per row), weights in 1/32 per
// axis, and the sum rounded once. Most groups of 16 pixels read 16 neighbouring source pixels on
// one row pair (pages are turned by a few degrees at most), which plain loads serve; the others
// are gathered, and those at the page's edge are done one by one with the border.
#include <quillon/grey_warp.h>

#include <immintrin.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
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

// Eight bytes as 16-bit values.
[[gnu::target("avx2")]] inline __m128i Widened(const std::uint8_t *p) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

// The four source neighbours of eight target pixels, as 16-bit values.
struct Neighbours {
  __m128i p00;
  __m128i p01;
  __m128i p10;
  __m128i p11;
};

// Plain loads when the eight read neighbouring source pixels of one row pair, gathers
// otherwise. Every pixel lies at least three before its row's end and one above the last row.
[[gnu::target("avx2")]] inline Neighbours EightNeighbours(const Source &s, __m256i sx, __m256i sy) {
  const int sx0 = _mm256_cvtsi256_si32(sx);
  const int sy0 = _mm256_cvtsi256_si32(sy);
  const __m256i apart = _mm256_or_si256(
      _mm256_xor_si256(_mm256_sub_epi32(sx, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                       _mm256_set1_epi32(sx0)),
      _mm256_xor_si256(sy, _mm256_set1_epi32(sy0)));
  if (_mm256_testz_si256(apart, apart)) {
    const std::uint8_t *p = s.data + static_cast<std::size_t>(sy0) * s.step + sx0;
    return {Widened(p), Widened(p + 1), Widened(p + s.step), Widened(p + s.step + 1)};
  }
  // Each gather brings a pixel and its right neighbour (and two bytes more, dropped).
  const __m256i at =
      _mm256_add_epi32(_mm256_mullo_epi32(sy, _mm256_set1_epi32(static_cast<int>(s.step))), sx);
  const __m256i lowPair = _mm256_set1_epi32(0xffff);
  const __m256i top = _mm256_and_si256(
      _mm256_i32gather_epi32(reinterpret_cast<const int *>(s.data), at, 1), lowPair);
  const __m256i bottom = _mm256_and_si256(
      _mm256_i32gather_epi32(reinterpret_cast<const int *>(s.data + s.step), at, 1), lowPair);
  const __m128i upper =
      _mm_packus_epi32(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
  const __m128i lower =
      _mm_packus_epi32(_mm256_castsi256_si128(bottom), _mm256_extracti128_si256(bottom, 1));
  const __m128i lowByte = _mm_set1_epi16(0xff);
  return {_mm_and_si128(upper, lowByte), _mm_srli_epi16(upper, 8), _mm_and_si128(lower, lowByte),
          _mm_srli_epi16(lower, 8)};
}

[[gnu::target("avx2")]] void WarpRowAvx2(const Source &s, const int *columnX, const int *columnY,
                                         int rowX, int rowY, int width, std::uint8_t *out) {
  const __m256i baseX = _mm256_set1_epi32(rowX);
  const __m256i baseY = _mm256_set1_epi32(rowY);
  const __m256i fractionMask = _mm256_set1_epi32(kFractionMask);
  const __m256i zero = _mm256_setzero_si256();
  // A gather reads four bytes: its pixel must lie three before the row's end.
  const __m256i lastGathered = _mm256_set1_epi32(s.width - 4);
  const __m256i lastY = _mm256_set1_epi32(s.height - 2);
  const __m256i whole = _mm256_set1_epi16(32);
  const __m256i half = _mm256_set1_epi32(512);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    // Positions in 1/32 pixel of the group's two halves.
    const __m256i xa = _mm256_srai_epi32(_mm256_add_epi32(baseX, Load(columnX + x)), 5);
    const __m256i xb = _mm256_srai_epi32(_mm256_add_epi32(baseX, Load(columnX + x + 8)), 5);
    const __m256i ya = _mm256_srai_epi32(_mm256_add_epi32(baseY, Load(columnY + x)), 5);
    const __m256i yb = _mm256_srai_epi32(_mm256_add_epi32(baseY, Load(columnY + x + 8)), 5);
    const __m256i sxa = _mm256_srai_epi32(xa, 5);
    const __m256i sxb = _mm256_srai_epi32(xb, 5);
    const __m256i sya = _mm256_srai_epi32(ya, 5);
    const __m256i syb = _mm256_srai_epi32(yb, 5);
    const __m256i outside = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(zero, sxa), _mm256_cmpgt_epi32(sxa, lastGathered)),
            _mm256_or_si256(_mm256_cmpgt_epi32(zero, sya), _mm256_cmpgt_epi32(sya, lastY))),
        _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(zero, sxb), _mm256_cmpgt_epi32(sxb, lastGathered)),
            _mm256_or_si256(_mm256_cmpgt_epi32(zero, syb), _mm256_cmpgt_epi32(syb, lastY))));
    if (!_mm256_testz_si256(outside, outside)) {
      WarpRowPlain(s, columnX + x, columnY + x, rowX, rowY, 16, out + x);
      continue;
    }
    const Neighbours a = EightNeighbours(s, sxa, sya);
    const Neighbours b = EightNeighbours(s, sxb, syb);
    const __m256i p00 = _mm256_set_m128i(b.p00, a.p00);
    const __m256i p01 = _mm256_set_m128i(b.p01, a.p01);
    const __m256i p10 = _mm256_set_m128i(b.p10, a.p10);
    const __m256i p11 = _mm256_set_m128i(b.p11, a.p11);
    const __m256i fx = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_and_si256(xa, fractionMask), _mm256_and_si256(xb, fractionMask)),
        0xD8);
    const __m256i fy = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_and_si256(ya, fractionMask), _mm256_and_si256(yb, fractionMask)),
        0xD8);
    // Along x in 16 bits (at most 255 x 32), then along y summed in 32.
    const __m256i top = _mm256_add_epi16(_mm256_slli_epi16(p00, 5),
                                         _mm256_mullo_epi16(_mm256_sub_epi16(p01, p00), fx));
    const __m256i bottom = _mm256_add_epi16(_mm256_slli_epi16(p10, 5),
                                            _mm256_mullo_epi16(_mm256_sub_epi16(p11, p10), fx));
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
  WarpRowPlain(s, columnX + x, columnY + x, rowX, rowY, width - x, out + x);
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
  const Source s{input.data, input.step, input.cols, input.rows,
                 cv::saturate_cast<std::uint8_t>(border[0])};
  for (int y = 0; y < size.height; ++y) {
    const int rowX = cv::saturate_cast<int>((M[1] * y + M[2]) * kPositionScale) + kRounding;
    const int rowY = cv::saturate_cast<int>((M[4] * y + M[5]) * kPositionScale) + kRounding;
    WarpRowAvx2(s, columnX.data(), columnY.data(), rowX, rowY, size.width, target.ptr(y));
  }
}

} // namespace quillon
