#include <quillon/anchor_correlation.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <quillon/processor_features.h>

namespace quillon {

namespace {

// The image library correlates through single-precision transforms of the window's block. Their
// error at any place stays below about log2(n) float epsilons (some 1e-6 for these sizes) of
// the product of the two images' norms; the margin allows a hundred times that.
constexpr double kTransformError = 1e-4;
// Lanes add 16-bit products in 32 bits: no crop of more pixels may overflow them.
constexpr long long kLargestCropArea = 33000;
// Places correlated side by side, sharing each load of the crop.
constexpr int kPlacesAtOnce = 4;

// Rows of 16-bit greys, zero past the image, each `stride` long.
std::vector<std::int16_t> WidenedRows(const cv::Mat &image, int stride) {
  std::vector<std::int16_t> rows(static_cast<std::size_t>(stride) * image.rows, 0);
  for (int y = 0; y < image.rows; ++y) {
    const unsigned char *in = image.ptr<unsigned char>(y);
    std::int16_t *out = rows.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image.cols; ++x)
      out[x] = in[x];
  }
  return rows;
}

[[gnu::target("avx2")]] inline __m256i Load(const std::int16_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

[[gnu::target("avx2")]] int LaneTotal(__m256i lanes) {
  const __m128i half =
      _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
  return _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0xb1)));
}

// products[dy * placesX + dx] = sum of window(dy + r, dx + c) * crop(r, c).
[[gnu::target("avx2")]] void CrossProducts(const std::vector<std::int16_t> &window,
                                           int windowStride, const std::vector<std::int16_t> &crop,
                                           int cropStride, int cropRows, int placesX, int placesY,
                                           std::vector<int> &products) {
  static_assert(kPlacesAtOnce == 4);
  for (int dy = 0; dy < placesY; ++dy)
    for (int dx = 0; dx < placesX; dx += kPlacesAtOnce) {
      __m256i sum0 = _mm256_setzero_si256();
      __m256i sum1 = _mm256_setzero_si256();
      __m256i sum2 = _mm256_setzero_si256();
      __m256i sum3 = _mm256_setzero_si256();
      for (int r = 0; r < cropRows; ++r) {
        const std::int16_t *w =
            window.data() + static_cast<std::size_t>(dy + r) * windowStride + dx;
        const std::int16_t *t = crop.data() + static_cast<std::size_t>(r) * cropStride;
        for (int c = 0; c < cropStride; c += 16) {
          const __m256i tv = Load(t + c);
          const std::int16_t *p = w + c;
          sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(Load(p), tv));
          sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(Load(p + 1), tv));
          sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(Load(p + 2), tv));
          sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(Load(p + 3), tv));
        }
      }
      const __m256i sums[kPlacesAtOnce] = {sum0, sum1, sum2, sum3};
      for (int k = 0; k < kPlacesAtOnce && dx + k < placesX; ++k)
        products[static_cast<std::size_t>(dy) * placesX + dx + k] = LaneTotal(sums[k]);
    }
}

// Sums of greys and of squared greys over every rectangle, as integral images.
struct Integrals {
  int stride = 0;
  std::vector<long long> sum;
  std::vector<long long> squares;

  explicit Integrals(const cv::Mat &image)
      : stride(image.cols + 1), sum(static_cast<std::size_t>(stride) * (image.rows + 1), 0),
        squares(sum.size(), 0) {
    for (int y = 0; y < image.rows; ++y) {
      const unsigned char *row = image.ptr<unsigned char>(y);
      long long rowSum = 0;
      long long rowSquares = 0;
      for (int x = 0; x < image.cols; ++x) {
        rowSum += row[x];
        rowSquares += static_cast<long long>(row[x]) * row[x];
        const std::size_t at = static_cast<std::size_t>(y + 1) * stride + x + 1;
        sum[at] = sum[at - stride] + rowSum;
        squares[at] = squares[at - stride] + rowSquares;
      }
    }
  }
  static long long Over(const std::vector<long long> &table, int stride, int x, int y, int w,
                        int h) {
    const auto at = [&](int ax, int ay) {
      return table[static_cast<std::size_t>(ay) * stride + ax];
    };
    return at(x + w, y + h) - at(x, y + h) - at(x + w, y) + at(x, y);
  }
};

} // namespace

std::optional<CorrelationPeak> DirectCorrelationPeak(const cv::Mat &window, const cv::Mat &crop) {
  if (!HasAvx2() || window.type() != CV_8UC1 || crop.type() != CV_8UC1 || crop.empty() ||
      window.rows < crop.rows || window.cols < crop.cols)
    return std::nullopt;
  const long long area = static_cast<long long>(crop.rows) * crop.cols;
  if (area > kLargestCropArea)
    return std::nullopt;

  long long cropSum = 0;
  long long cropSquares = 0;
  for (int y = 0; y < crop.rows; ++y) {
    const unsigned char *row = crop.ptr<unsigned char>(y);
    for (int x = 0; x < crop.cols; ++x) {
      cropSum += row[x];
      cropSquares += static_cast<long long>(row[x]) * row[x];
    }
  }
  // Spread of the crop's greys, times its area squared.
  const long long cropSpread = area * cropSquares - cropSum * cropSum;
  if (cropSpread <= 0)
    return std::nullopt;

  const int placesX = window.cols - crop.cols + 1;
  const int placesY = window.rows - crop.rows + 1;
  const int cropStride = (crop.cols + 15) / 16 * 16;
  const int windowStride = placesX + kPlacesAtOnce + cropStride;
  std::vector<int> products(static_cast<std::size_t>(placesX) * placesY);
  CrossProducts(WidenedRows(window, windowStride), windowStride, WidenedRows(crop, cropStride),
                cropStride, crop.rows, placesX, placesY, products);

  const Integrals integrals(window);
  const long long windowSquares =
      Integrals::Over(integrals.squares, integrals.stride, 0, 0, window.cols, window.rows);
  const double norms = std::sqrt(static_cast<double>(windowSquares) * cropSquares);
  CorrelationPeak peak{-1.0, 0.0};
  for (int dy = 0; dy < placesY; ++dy)
    for (int dx = 0; dx < placesX; ++dx) {
      const long long sum =
          Integrals::Over(integrals.sum, integrals.stride, dx, dy, crop.cols, crop.rows);
      const long long squares =
          Integrals::Over(integrals.squares, integrals.stride, dx, dy, crop.cols, crop.rows);
      const long long spread = area * squares - sum * sum;
      // Plain paper: the library's figure there is rounding noise.
      if (spread <= 0)
        return std::nullopt;
      const long long product = products[static_cast<std::size_t>(dy) * placesX + dx];
      const double scale = std::sqrt(static_cast<double>(spread) * static_cast<double>(cropSpread));
      const double score = static_cast<double>(area * product - sum * cropSum) / scale;
      const double margin = kTransformError * static_cast<double>(area) * norms / scale;
      // Near 1 the library clips its figure to 1 or 0.
      if (std::abs(score) + margin >= 1.0)
        return std::nullopt;
      peak.score = std::max(peak.score, score);
      peak.margin = std::max(peak.margin, margin);
    }
  return peak;
}

} // namespace quillon
