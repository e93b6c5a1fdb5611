// The title correlator's scores, bit for bit, against the plain arithmetic it was first written
// with (kept here): its vector path must not move a score by a rounding, or a near tie between
// candidates could go the other way.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "sheetgen/layout.h"
#include "sheetgen/sheet.h"
#include <quillon/image_intake.h>
#include <quillon/spectral_transform.h>
#include <quillon/title_correlation.h>

using namespace quillon;

namespace {

// The correlation as first written: the same transforms, then scalar products and sums.
cv::Mat PlainScores(const cv::Mat &window, const cv::Mat &crop) {
  // Each score is a correlation coefficient: the sum of window pixels times the crop's deviations
  // from its mean, divided by the spread of both. The transforms supply the products for all
  // places at once, and prefix sums supply the window's part. The order and the float or double
  // type of each step matter, since the comparison is bit for bit.
  cv::Scalar mean;
  cv::Scalar deviation;
  cv::meanStdDev(crop, mean, deviation);
  // Dividing by the root of 1/N multiplies by the root of N, which gives the root of the crop's
  // summed squared deviations. For 15 pixels with deviation 10 that is about 38.7.
  const double norm = deviation[0] / std::sqrt(1.0 / crop.total());
  const int meanLevel = cvRound(mean[0]);
  // Pixels are levelled by a whole number, so a small rest remains. With 15 pixels of mean 200.2
  // the level is 200, and this sum is 3003 - 3000 = 3.
  const double levelledSum = cv::sum(crop)[0] - static_cast<double>(meanLevel) * crop.total();
  const cv::Size padded(FastTransformLength(window.cols, true),
                        FastTransformLength(window.rows, false));
  const int placeRows = window.rows - crop.rows + 1;
  const int width = padded.width;

  const SpectralTransform cropTransform(padded, crop.rows, 0);
  // One buffer serves the crop, then the window, then the inverse result. It has the window's
  // rows, which also holds the crop because the crop is no taller.
  AlignedBuffer<float> real = AllocateReals(static_cast<std::size_t>(window.rows) * width);
  for (int y = 0; y < crop.rows; ++y) {
    float *out = real.get() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x)
      out[x] = x < crop.cols ? static_cast<float>(crop.at<uchar>(y, x) - meanLevel) : 0.0f;
  }
  AlignedBuffer<std::complex<float>> cropSpectrum = AllocateComplexes(cropTransform.SpectrumSize());
  cropTransform.Forward(real.get(), cropSpectrum.get());
  const float scale = 1.0f / static_cast<float>(padded.area());
  // The conjugate turns the product of spectra into a correlation instead of a convolution. The
  // division by the padded area is done here once, so the inverse result needs no further scaling.
  for (std::size_t i = 0; i < cropTransform.SpectrumSize(); ++i)
    cropSpectrum[i] = {cropSpectrum[i].real() * scale, -cropSpectrum[i].imag() * scale};

  const SpectralTransform transform(padded, window.rows, placeRows);
  // Taking the window's rounded mean off keeps the transformed values small. It lowers each
  // product sum by offset times levelledSum, which the levelling term adds back later.
  const int offset = cvRound(cv::mean(window)[0]);
  for (int y = 0; y < window.rows; ++y) {
    float *out = real.get() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x)
      out[x] = x < window.cols ? static_cast<float>(window.at<uchar>(y, x) - offset) : 0.0f;
  }
  AlignedBuffer<std::complex<float>> spectrum = AllocateComplexes(transform.SpectrumSize());
  transform.Forward(real.get(), spectrum.get());
  float *values = reinterpret_cast<float *>(spectrum.get());
  const float *cropValues = reinterpret_cast<const float *>(cropSpectrum.get());
  for (std::size_t i = 0; i < 2 * transform.SpectrumSize(); i += 2) {
    // Written out in floats, because another order of products and sums could round differently.
    // Both parts are computed before either is stored, since the imaginary part still needs the
    // old real value.
    const float re = values[i] * cropValues[i] - values[i + 1] * cropValues[i + 1];
    const float im = values[i] * cropValues[i + 1] + values[i + 1] * cropValues[i];
    values[i] = re;
    values[i + 1] = im;
  }
  transform.Inverse(spectrum.get(), real.get());

  const int w = crop.cols;
  const int h = crop.rows;
  // 64 bits are needed for area times the sum of squares: a 420,000-pixel crop can reach about
  // 1.1e16, far beyond 32 bits but well inside this type.
  const std::int64_t area = static_cast<std::int64_t>(w) * h;
  const float perPixel = 1.0f / static_cast<float>(area);
  const float levelling = static_cast<float>(offset * levelledSum);
  const float meanRest = static_cast<float>(mean[0] - meanLevel);
  const float normF = static_cast<float>(norm);
  // Exact sums over any box, from prefix sums over the window.
  std::vector<std::int64_t> sum((window.rows + 1) * (window.cols + 1), 0);
  std::vector<std::int64_t> square(sum.size(), 0);
  const auto at = [&](int y, int x) { return static_cast<std::size_t>(y) * (window.cols + 1) + x; };
  for (int y = 0; y < window.rows; ++y)
    for (int x = 0; x < window.cols; ++x) {
      const int pixel = window.at<uchar>(y, x);
      // Row 0 and column 0 of the table stay zero, so boxes touching the top or left edge need no
      // special case.
      sum[at(y + 1, x + 1)] = sum[at(y, x + 1)] + sum[at(y + 1, x)] - sum[at(y, x)] + pixel;
      square[at(y + 1, x + 1)] =
          square[at(y, x + 1)] + square[at(y + 1, x)] - square[at(y, x)] + pixel * pixel;
    }
  cv::Mat scores(placeRows, window.cols - w + 1, CV_32F);
  for (int y = 0; y < scores.rows; ++y)
    for (int x = 0; x < scores.cols; ++x) {
      const std::int64_t boxSum =
          sum[at(y + h, x + w)] - sum[at(y, x + w)] - sum[at(y + h, x)] + sum[at(y, x)];
      const std::int64_t boxSquare =
          square[at(y + h, x + w)] - square[at(y, x + w)] - square[at(y + h, x)] + square[at(y, x)];
      const float sums = static_cast<float>(boxSum);
      // The difference is exact in integers and becomes a float only afterwards. For pixels 1 and
      // 3 it is 2 * 10 - 16 = 4, and divided by the area 2 it gives 2, the summed squared
      // deviations from their mean.
      const float spreads = static_cast<float>(area * boxSquare - boxSum * boxSum) * perPixel;
      const float numerator =
          real[static_cast<std::size_t>(y) * width + x] + levelling - meanRest * sums;
      // On flat paper the spread is 0, so this is infinite or not a number. Both fail the
      // comparisons below and score 0.
      const float ratio = numerator / (std::sqrt(spreads) * normF);
      const float size = std::fabs(ratio);
      // Rounding can push a perfect match slightly past 1. So 1.05 becomes 1 and -1.05 becomes -1,
      // while 1.3 counts as meaningless and becomes 0.
      const float clipped = size < 1.125f ? (ratio > 0.0f ? 1.0f : -1.0f) : 0.0f;
      scores.at<float>(y, x) = size < 1.0f ? ratio : clipped;
    }
  return scores;
}

// Compares bytes, not values, so 0.0 and -0.0 count as different. It goes row by row because a
// matrix may have gaps between its rows.
bool SameBits(const cv::Mat &a, const cv::Mat &b) {
  if (a.size() != b.size() || a.type() != b.type())
    return false;
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0)
      return false;
  return true;
}

// Title crops in their search windows on typical scans (upright and half turned, as the attach
// scores them), and crops of odd sizes in windows of odd sizes: narrower than a vector, one row
// high, places not a whole number of vectors, flat paper, and a crop too large for the vector
// path.
TEST(TitleCorrelationTest, ScoresBitForBitAsThePlainArithmetic) {
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-150"));
  const auto blank = sheetgen::RenderTemplatePages(sheet);
  const sheetgen::TemplateRect &t = sheet.pages[0].titleRect;
  cv::Mat blankGrey;
  cv::cvtColor(blank[0], blankGrey, cv::COLOR_BGR2GRAY);
  const cv::Rect title(t.left, t.top, t.Width(), t.Height());
  const cv::Mat crop = blankGrey(title).clone();
  // The window reaches half a title width plus 50 pixels to either side, and a title height plus
  // 30 above and below. The intersection cuts it to the page.
  const cv::Rect search = cv::Rect(title.x - title.width / 2 - 50, title.y - title.height - 30,
                                   2 * title.width + 100, 3 * title.height + 60) &
                          cv::Rect({}, blankGrey.size());
  struct Case {
    cv::Mat window;
    cv::Mat crop;
  };
  std::vector<Case> cases;
  sheetgen::Profile typical = *sheetgen::FindProfile("typical");
  // Quarter turns are switched off because the loop below scales each scan to the upright page's
  // size and tries only 0 and 180 degrees.
  typical.quarterTurn = 0.0;
  for (int i = 0; i < 2; ++i) {
    const sheetgen::GeneratedSheet scanned = sheetgen::MakeSheet(sheet, blank, typical, 11, i);
    for (const cv::Mat &scan : scanned.scans) {
      cv::Mat grey;
      cv::cvtColor(scan, grey, cv::COLOR_BGR2GRAY);
      cv::resize(grey, grey, blankGrey.size(), 0, 0, cv::INTER_LINEAR);
      for (int angle : {0, 180}) {
        // The region is cut from the unturned scan and then turned by itself. The clone keeps that
        // turn from touching the grey image, which the other angle still uses.
        cv::Mat window = grey(UnturnedRegion(angle, grey.size(), search)).clone();
        RotateImage(angle, window);
        cases.push_back({window, crop});
      }
    }
  }
  cv::Mat noise(300, 700, CV_8UC1);
  cv::randu(noise, 0, 256);
  cv::Mat page = blankGrey(cv::Rect(0, 0, 700, 300)).clone();
  page.rowRange(0, 150) -= noise.rowRange(0, 150) / 8; // paper below stays flat
  // Each pair holds the crop first and its window second, both as x, y, width and height on the
  // page. The first, a 5 x 3 crop in a 23 x 11 window, has 19 x 9 places. The last window runs
  // from row 120 to 199 and so reaches into the flat paper, where the spread is 0.
  const cv::Rect odd[][2] = {
      {{10, 10, 5, 3}, {0, 0, 23, 11}},      {{40, 20, 7, 1}, {30, 5, 40, 9}},
      {{100, 30, 33, 17}, {60, 0, 150, 90}}, {{5, 5, 1, 6}, {0, 0, 9, 40}},
      {{20, 40, 64, 8}, {0, 0, 700, 300}},   {{0, 100, 50, 20}, {0, 120, 300, 80}}};
  for (const auto &c : odd)
    cases.push_back({page(c[1]).clone(), page(c[0]).clone()});
  cv::Mat large(700, 1300, CV_8UC1);
  cv::randu(large, 0, 256);
  cases.push_back({large, large(cv::Rect(100, 50, 700, 600)).clone()}); // 420,000 pixels

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i << ": crop " << cases[i].crop.size() << " in "
                                      << cases[i].window.size());
    TitleCorrelator correlator(cases[i].crop);
    cv::Mat scores;
    correlator.Scores(cases[i].window, scores);
    EXPECT_TRUE(SameBits(scores, PlainScores(cases[i].window, cases[i].crop)));
  }
}

} // namespace
