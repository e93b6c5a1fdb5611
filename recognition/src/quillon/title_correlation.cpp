// Normalised correlation coefficient through the spectrum. Both images go into the transform
// less a whole grey level near their mean, so the products stay small and the float transform
// keeps its precision; the window's sums come exactly from integer column sums.
#include <quillon/title_correlation.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <mutex>

#include <immintrin.h>
#include <opencv2/imgproc.hpp>

#include <quillon/image_region.h>
#include <quillon/processor_features.h>

namespace quillon {

namespace {

// Column sums of squares over the crop's height must fit 32 bits, and the crop's area times a
// window's sum of squares 64 bits.
constexpr int kMaxCropRows = INT32_MAX / (255 * 255);
constexpr double kMaxCropArea = 11'000'000;
// Up to this area, a crop's sums and (area x spread) stay below 2^53, so the vector path makes
// them exactly in doubles, and a place's sum fits 32 bits.
constexpr std::int64_t kMaxVectorCropArea = 372'000;

// What turns a place's products and window sums into its score.
struct Coefficient {
  float levelling; // added to the products
  float meanRest;  // the crop's mean less its level, times the window's sum, is taken off
  float norm;      // the crop's spread
};

// The window's sums at one row of places: exact, then rounded to float for the scoring.
struct WindowSums {
  float *sums;
  // Squares less squared sum per pixel, made exactly: 0 for a flat window and at least
  // (pixels - 1) / pixels otherwise, where the image library's rule for rounding residue on
  // flat windows never applies.
  float *spreads;
};

// Scores one row of places. Written without branches or calls other than the square root, so
// that it is vectorised; inlined into the row loop, it no longer is.
[[gnu::noinline]] void ScoreRow(const float *products, const WindowSums &window, float *out,
                                int count, const Coefficient &c) {
  const float levelling = c.levelling;
  const float meanRest = c.meanRest;
  const float norm = c.norm;
  const float *sums = window.sums;
  const float *spreads = window.spreads;
  for (int x = 0; x < count; ++x) {
    const float numerator = products[x] + levelling - meanRest * sums[x];
    // A flat window (scale 0) gives an infinite or undefined ratio, which scores 0 below.
    const float ratio = numerator / (std::sqrt(spreads[x]) * norm);
    const float size = std::fabs(ratio);
    const float clipped = size < 1.125f ? (ratio > 0.0f ? 1.0f : -1.0f) : 0.0f;
    out[x] = size < 1.0f ? ratio : clipped;
  }
}

// Moves the window's column sums down a row: entering comes in, leaving (if any) goes out.
[[gnu::target("avx2")]] void MoveColumnSumsAvx2(std::int32_t *sums, std::int32_t *squares,
                                                const uchar *entering, const uchar *leaving,
                                                int columns) {
  static const uchar kNone[8] = {};
  int x = 0;
  for (; x + 8 <= columns; x += 8) {
    const __m256i in =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(entering + x)));
    const __m256i out = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(leaving ? leaving + x : kNone)));
    auto *sum = reinterpret_cast<__m256i *>(sums + x);
    auto *square = reinterpret_cast<__m256i *>(squares + x);
    const __m256i change = _mm256_sub_epi32(in, out);
    _mm256_storeu_si256(sum, _mm256_add_epi32(_mm256_loadu_si256(sum), change));
    _mm256_storeu_si256(square,
                        _mm256_add_epi32(_mm256_loadu_si256(square),
                                         _mm256_mullo_epi32(change, _mm256_add_epi32(in, out))));
  }
  for (; x < columns; ++x) {
    const int in = entering[x];
    const int out = leaving ? leaving[x] : 0;
    sums[x] += in - out;
    squares[x] += in * in - out * out;
  }
}

// The window's sums at one row of places (the crop's rows, columns [x, x + w)), made exactly.
struct BoxRow {
  std::int32_t *sums; // exact
  double *squares;    // exact: below 2^53
};

[[gnu::target("avx2")]] void BoxSumsAvx2(const std::int32_t *sums, const std::int32_t *squares,
                                         int w, int places, const BoxRow &box) {
  __m256i sum8 = _mm256_setzero_si256();
  __m256i square4 = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    sum8 = _mm256_add_epi32(sum8, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums + x)));
    const __m256i square = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(squares + x));
    square4 = _mm256_add_epi64(square4, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(square)));
    square4 = _mm256_add_epi64(square4, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(square, 1)));
  }
  alignas(32) std::int32_t sumLanes[8];
  alignas(32) std::int64_t squareLanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(sumLanes), sum8);
  _mm256_store_si256(reinterpret_cast<__m256i *>(squareLanes), square4);
  std::int32_t boxSum = 0;
  std::int64_t boxSquare = 0;
  for (const std::int32_t lane : sumLanes)
    boxSum += lane;
  for (const std::int64_t lane : squareLanes)
    boxSquare += lane;
  for (; x < w; ++x) {
    boxSum += sums[x];
    boxSquare += squares[x];
  }
  for (x = 0;; ++x) {
    box.sums[x] = boxSum;
    box.squares[x] = static_cast<double>(boxSquare);
    if (x + 1 == places)
      break;
    boxSum += sums[x + w] - sums[x];
    boxSquare += squares[x + w] - squares[x];
  }
}

// ScoreRow on eight places at a time, with the window's spreads made from the exact sums: the
// same operations in the same order, each correctly rounded, so the same scores.
[[gnu::target("avx2")]] void ScoreRowAvx2(const float *products, const BoxRow &box, double area,
                                          float perPixel, float *out, int count,
                                          const Coefficient &c) {
  const __m256d areas = _mm256_set1_pd(area);
  const __m256 perPixels = _mm256_set1_ps(perPixel);
  const __m256 levelling = _mm256_set1_ps(c.levelling);
  const __m256 meanRest = _mm256_set1_ps(c.meanRest);
  const __m256 norm = _mm256_set1_ps(c.norm);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 minusOne = _mm256_set1_ps(-1.0f);
  const __m256 clipLimit = _mm256_set1_ps(1.125f);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (int x = 0; x < count; x += 8) {
    const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(box.sums + x));
    const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(sums));
    const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(sums, 1));
    const __m256d spreadLow = _mm256_sub_pd(_mm256_mul_pd(areas, _mm256_loadu_pd(box.squares + x)),
                                            _mm256_mul_pd(low, low));
    const __m256d spreadHigh = _mm256_sub_pd(
        _mm256_mul_pd(areas, _mm256_loadu_pd(box.squares + x + 4)), _mm256_mul_pd(high, high));
    const __m256 spreads = _mm256_mul_ps(
        _mm256_set_m128(_mm256_cvtpd_ps(spreadHigh), _mm256_cvtpd_ps(spreadLow)), perPixels);
    const __m256 numerator = _mm256_sub_ps(_mm256_add_ps(_mm256_loadu_ps(products + x), levelling),
                                           _mm256_mul_ps(meanRest, _mm256_cvtepi32_ps(sums)));
    const __m256 ratio = _mm256_div_ps(numerator, _mm256_mul_ps(_mm256_sqrt_ps(spreads), norm));
    const __m256 size = _mm256_and_ps(ratio, magnitude);
    const __m256 sign = _mm256_blendv_ps(minusOne, one, _mm256_cmp_ps(ratio, zero, _CMP_GT_OQ));
    const __m256 clipped = _mm256_and_ps(_mm256_cmp_ps(size, clipLimit, _CMP_LT_OQ), sign);
    const __m256 score = _mm256_blendv_ps(clipped, ratio, _mm256_cmp_ps(size, one, _CMP_LT_OQ));
    if (x + 8 <= count) {
      _mm256_storeu_ps(out + x, score);
    } else {
      alignas(32) float last[8];
      _mm256_store_ps(last, score);
      std::copy(last, last + (count - x), out + x);
    }
  }
}

// Correlation's product with the crop's conjugate spectrum, from the complex value at float
// `from` on. Spelt out: std::complex multiplication checks for infinities on every product.
void MultiplySpectra(float *values, const float *crop, std::size_t from, std::size_t floats) {
  for (std::size_t i = from; i < floats; i += 2) {
    const float re = values[i] * crop[i] - values[i + 1] * crop[i + 1];
    const float im = values[i] * crop[i + 1] + values[i + 1] * crop[i];
    values[i] = re;
    values[i + 1] = im;
  }
}

// The same product, four complex values at a time.
[[gnu::target("avx2")]] void MultiplySpectraAvx2(float *values, const float *crop,
                                                 std::size_t floats) {
  std::size_t i = 0;
  for (; i + 8 <= floats; i += 8) {
    const __m256 v = _mm256_loadu_ps(values + i);
    const __m256 c = _mm256_loadu_ps(crop + i);
    // re: v.re c.re - v.im c.im; im: v.re c.im + v.im c.re
    const __m256 real = _mm256_mul_ps(_mm256_moveldup_ps(v), c);
    const __m256 imaginary = _mm256_mul_ps(_mm256_movehdup_ps(v), _mm256_permute_ps(c, 0xB1));
    _mm256_storeu_ps(values + i, _mm256_addsub_ps(real, imaginary));
  }
  MultiplySpectra(values, crop, i, floats);
}

// The crop spectra made lately, process-wide and locked: recognizers made per sheet with one
// template correlate its title crop without transforming it again.
class CropSpectra {
public:
  using Spectrum = std::shared_ptr<const AlignedBuffer<std::complex<float>>>;

  static CropSpectra &Instance() {
    static CropSpectra spectra;
    return spectra;
  }

  Spectrum Find(const cv::Mat &crop, cv::Size padded) {
    std::lock_guard lock(m_mutex);
    for (const Entry &entry : m_entries)
      if (entry.padded == padded && SamePixels(entry.crop, crop))
        return entry.spectrum;
    return nullptr;
  }

  void Add(const cv::Mat &crop, cv::Size padded, Spectrum spectrum) {
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kEntries)
      m_entries.pop_front();
    m_entries.push_back({crop.clone(), padded, std::move(spectrum)});
  }

private:
  static constexpr std::size_t kEntries = 8;
  struct Entry {
    cv::Mat crop;
    cv::Size padded;
    Spectrum spectrum;
  };
  std::mutex m_mutex;
  std::deque<Entry> m_entries;
};

// The crop less meanLevel, padded with zeros, transformed, conjugated and divided by the padded
// area.
AlignedBuffer<std::complex<float>> CropSpectrum(const cv::Mat &crop, int meanLevel,
                                                cv::Size padded);

} // namespace

void TitleCorrelator::UseCrop(const cv::Mat &crop) {
  if (!m_crop.empty() && SamePixels(crop, m_crop))
    return;
  m_crop = crop.clone();
  m_norm = 0.0;
  m_window = cv::Size();
  m_cropPadded = cv::Size();
  if (m_crop.type() != CV_8UC1 || m_crop.empty() || m_crop.rows > kMaxCropRows ||
      static_cast<double>(m_crop.total()) > kMaxCropArea)
    return;
  cv::Scalar mean;
  cv::Scalar deviation;
  cv::meanStdDev(m_crop, mean, deviation);
  const double variance = deviation[0] * deviation[0];
  m_mean = mean[0];
  // A flat crop stays with the image library, which decides what it scores.
  m_norm = variance < DBL_EPSILON ? 0.0 : std::sqrt(variance) / std::sqrt(1.0 / m_crop.total());
  m_meanLevel = cvRound(m_mean);
  m_levelledSum = cv::sum(m_crop)[0] - static_cast<double>(m_meanLevel) * m_crop.total();
}

TitleCorrelator::~TitleCorrelator() = default;

void TitleCorrelator::Scores(const cv::Mat &window, cv::Mat &scores) {
  const cv::Size places(window.cols - m_crop.cols + 1, window.rows - m_crop.rows + 1);
  if (m_norm <= 0.0 || window.type() != CV_8UC1 || places.width < 1 || places.height < 1) {
    // Anything unusual (and its exception) is the image library's own.
    cv::matchTemplate(window, m_crop, scores, cv::TM_CCOEFF_NORMED);
    return;
  }
  Prepare(window.size());
  const int offset = cvRound(cv::mean(window)[0]);
  Correlate(window, offset);
  scores.create(places, CV_32F);
  ScorePlaces(window, offset, scores);
}

void TitleCorrelator::Best(const cv::Mat &window, double &score, cv::Point &place) {
  Scores(window, m_scores);
  cv::minMaxLoc(m_scores, nullptr, &score, nullptr, &place);
}

void TitleCorrelator::Prepare(cv::Size window) {
  if (window == m_window)
    return;
  // Products at the crop's places never wrap round a transform at least the window's size.
  const cv::Size padded(FastTransformLength(window.width, true),
                        FastTransformLength(window.height, false));
  const int placeRows = window.height - m_crop.rows + 1;
  m_transform = std::make_unique<SpectralTransform>(padded, window.height, placeRows);
  PrepareCropSpectrum(padded);
  m_real = AllocateReals(static_cast<std::size_t>(window.height) * padded.width);
  m_spectrum = AllocateComplexes(m_transform->SpectrumSize());
  m_columnSums.assign(window.width, 0);
  m_columnSquares.assign(window.width, 0);
  m_window = window;
}

void TitleCorrelator::PrepareCropSpectrum(cv::Size padded) {
  if (padded == m_cropPadded)
    return;
  m_cropSpectrum = CropSpectra::Instance().Find(m_crop, padded);
  if (!m_cropSpectrum) {
    m_cropSpectrum = std::make_shared<const AlignedBuffer<std::complex<float>>>(
        CropSpectrum(m_crop, m_meanLevel, padded));
    CropSpectra::Instance().Add(m_crop, padded, m_cropSpectrum);
  }
  m_cropPadded = padded;
}

namespace {

AlignedBuffer<std::complex<float>> CropSpectrum(const cv::Mat &crop, int meanLevel,
                                                cv::Size padded) {
  const SpectralTransform transform(padded, crop.rows, 0);
  AlignedBuffer<float> real = AllocateReals(static_cast<std::size_t>(crop.rows) * padded.width);
  for (int y = 0; y < crop.rows; ++y) {
    const uchar *in = crop.ptr<uchar>(y);
    float *out = real.get() + static_cast<std::size_t>(y) * padded.width;
    for (int x = 0; x < crop.cols; ++x)
      out[x] = static_cast<float>(in[x] - meanLevel);
    std::fill(out + crop.cols, out + padded.width, 0.0f);
  }
  AlignedBuffer<std::complex<float>> result = AllocateComplexes(transform.SpectrumSize());
  transform.Forward(real.get(), result.get());
  // Correlation multiplies by the conjugate; the inverse transform leaves the area to divide.
  const float scale = 1.0f / static_cast<float>(padded.area());
  std::complex<float> *spectrum = result.get();
  for (std::size_t i = 0; i < transform.SpectrumSize(); ++i)
    spectrum[i] = std::complex<float>(spectrum[i].real() * scale, -spectrum[i].imag() * scale);
  return result;
}

} // namespace

void TitleCorrelator::Correlate(const cv::Mat &window, int offset) {
  const int width = m_transform->Padded().width;
  for (int y = 0; y < window.rows; ++y) {
    const uchar *in = window.ptr<uchar>(y);
    float *out = m_real.get() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < window.cols; ++x)
      out[x] = static_cast<float>(in[x] - offset);
    std::fill(out + window.cols, out + width, 0.0f);
  }
  m_transform->Forward(m_real.get(), m_spectrum.get());
  float *values = reinterpret_cast<float *>(m_spectrum.get());
  const float *crop = reinterpret_cast<const float *>(m_cropSpectrum->get());
  const std::size_t floats = 2 * m_transform->SpectrumSize();
  if (HasAvx2())
    MultiplySpectraAvx2(values, crop, floats);
  else
    MultiplySpectra(values, crop, 0, floats);
  m_transform->Inverse(m_spectrum.get(), m_real.get());
}

void TitleCorrelator::ScorePlaces(const cv::Mat &window, int offset, cv::Mat &scores) {
  const int w = m_crop.cols;
  const int h = m_crop.rows;
  const std::int64_t area = static_cast<std::int64_t>(w) * h;
  const float perPixel = 1.0f / static_cast<float>(area);
  const int width = m_transform->Padded().width;
  // The products were made with both images levelled; what the numerator lacks besides the
  // window's sum times the crop's mean.
  const Coefficient coefficient{static_cast<float>(offset * m_levelledSum),
                                static_cast<float>(m_mean - m_meanLevel),
                                static_cast<float>(m_norm)};
  std::int32_t *sums = m_columnSums.data();
  std::int32_t *squares = m_columnSquares.data();
  const int columns = window.cols;
  const int places = scores.cols;
  m_boxSums.resize(places);
  m_boxSpreads.resize(places);
  const WindowSums box{m_boxSums.data(), m_boxSpreads.data()};
  std::fill(m_columnSums.begin(), m_columnSums.end(), 0);
  std::fill(m_columnSquares.begin(), m_columnSquares.end(), 0);
  // The vector path scores whole groups of eight places, reading products past the last place
  // but within the padded row.
  const int rounded = (places + 7) / 8 * 8;
  if (HasAvx2() && area <= kMaxVectorCropArea && rounded <= width) {
    m_vectorBoxSums.assign(rounded, 0);
    m_vectorBoxSquares.assign(rounded, 0.0);
    const BoxRow row{m_vectorBoxSums.data(), m_vectorBoxSquares.data()};
    for (int y = 0; y < h; ++y)
      MoveColumnSumsAvx2(sums, squares, window.ptr<uchar>(y), nullptr, columns);
    for (int y = 0; y < scores.rows; ++y) {
      if (y > 0)
        MoveColumnSumsAvx2(sums, squares, window.ptr<uchar>(y + h - 1), window.ptr<uchar>(y - 1),
                           columns);
      BoxSumsAvx2(sums, squares, w, places, row);
      const float *products = m_real.get() + static_cast<std::size_t>(y) * width;
      ScoreRowAvx2(products, row, static_cast<double>(area), perPixel, scores.ptr<float>(y), places,
                   coefficient);
    }
    return;
  }
  for (int y = 0; y < h; ++y) {
    const uchar *row = window.ptr<uchar>(y);
    for (int x = 0; x < columns; ++x) {
      sums[x] += row[x];
      squares[x] += row[x] * row[x];
    }
  }
  for (int y = 0; y < scores.rows; ++y) {
    if (y > 0) {
      const uchar *leaving = window.ptr<uchar>(y - 1);
      const uchar *entering = window.ptr<uchar>(y + h - 1);
      for (int x = 0; x < columns; ++x) {
        sums[x] += entering[x] - leaving[x];
        squares[x] += entering[x] * entering[x] - leaving[x] * leaving[x];
      }
    }
    std::int64_t boxSum = 0;
    std::int64_t boxSquare = 0;
    for (int x = 0; x < w; ++x) {
      boxSum += sums[x];
      boxSquare += squares[x];
    }
    for (int x = 0;; ++x) {
      box.sums[x] = static_cast<float>(boxSum);
      // area x spread, exact: it cannot overflow for crops within kMaxCropArea.
      box.spreads[x] = static_cast<float>(area * boxSquare - boxSum * boxSum) * perPixel;
      if (x + 1 == places)
        break;
      boxSum += sums[x + w] - sums[x];
      boxSquare += squares[x + w] - squares[x];
    }
    const float *products = m_real.get() + static_cast<std::size_t>(y) * width;
    ScoreRow(products, box, scores.ptr<float>(y), places, coefficient);
  }
}

} // namespace quillon
