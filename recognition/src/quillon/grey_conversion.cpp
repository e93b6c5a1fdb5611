#include <quillon/grey_conversion.h>

#include <cstdint>

#include <immintrin.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/processor_features.h>

namespace quillon {

namespace {

// The image library's 8-bit weights: blue, green and red in 15-bit fixed point, rounded.
constexpr int kBlue = 3735;
constexpr int kGreen = 19235;
constexpr int kRed = 9798;
constexpr int kShift = 15;

std::uint8_t GreyOf(const std::uint8_t *pixel) {
  return static_cast<std::uint8_t>(
      (pixel[0] * kBlue + pixel[1] * kGreen + pixel[2] * kRed + (1 << (kShift - 1))) >> kShift);
}

// Eight pixels' greys as 32-bit numbers, in order.
[[gnu::target("avx2")]] inline __m256i EightGreys(const std::uint8_t *pixels) {
  const __m256i weights = _mm256_setr_epi16(kBlue, kGreen, kRed, 0, kBlue, kGreen, kRed, 0, kBlue,
                                            kGreen, kRed, 0, kBlue, kGreen, kRed, 0);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels));
  // Per lane: pixels 0-1 (low) and 2-3 (high) widened; pairwise sums blue+green and red+alpha.
  const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), weights);
  const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), weights);
  const __m256i sums = _mm256_hadd_epi32(low, high);
  return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(1 << (kShift - 1))), kShift);
}

[[gnu::target("avx2")]] void RowAvx2(const std::uint8_t *in, std::uint8_t *out, int width) {
  // The packs interleave lanes: dwords come out as pixels 0-3, 8-11, 16-19, 24-27, 4-7, ...
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const std::uint8_t *p = in + 4 * x;
    const __m256i first = _mm256_packus_epi32(EightGreys(p), EightGreys(p + 32));
    const __m256i second = _mm256_packus_epi32(EightGreys(p + 64), EightGreys(p + 96));
    const __m256i bytes = _mm256_packus_epi16(first, second);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
  for (; x < width; ++x)
    out[x] = GreyOf(in + 4 * x);
}

} // namespace

void BgraToGrey(const cv::Mat &bgra, cv::Mat &grey) {
  if (!HasAvx2() || bgra.type() != CV_8UC4 || grey.type() != CV_8UC1 ||
      grey.size() != bgra.size()) {
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    return;
  }
  const auto convert = [&](const cv::Range &rows) {
    for (int y = rows.start; y < rows.end; ++y)
      RowAvx2(bgra.ptr<std::uint8_t>(y), grey.ptr<std::uint8_t>(y), bgra.cols);
  };
#ifdef __SANITIZE_THREAD__
  // The image library's pool orders its workers where the thread sanitizer cannot see it,
  // so every row written there would be reported against its later readers.
  convert(cv::Range(0, bgra.rows));
#else
  // In stripes, as the image library spreads its conversion over its threads.
  cv::parallel_for_(cv::Range(0, bgra.rows), convert);
#endif
}

} // namespace quillon
