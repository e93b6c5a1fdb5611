// Correlation of the template's title crop with the title search windows of scans.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/spectral_transform.h>

namespace quillon {

// The normalised correlation coefficient of one crop at every place of windows, as the image
// library's template matching defines it, to within float rounding. It is computed through the
// spectrum, with the crop's spectrum made once for all windows of one size: the four candidates
// of an attach, and the sheets after it (in this correlator or another, on any thread), share
// it. One correlator is not for use by several threads at once.
class TitleCorrelator {
public:
  TitleCorrelator() = default;
  explicit TitleCorrelator(const cv::Mat &crop) { UseCrop(crop); }
  ~TitleCorrelator();
  TitleCorrelator(TitleCorrelator &&) noexcept = default;
  TitleCorrelator &operator=(TitleCorrelator &&) noexcept = default;

  // Correlates a copy of crop from now on; a crop with the same pixels as the one in use keeps
  // what was prepared for it.
  void UseCrop(const cv::Mat &crop);

  // scores: one float per place of the crop inside window. Unusual inputs (and their
  // exceptions) go to the image library itself.
  void Scores(const cv::Mat &window, cv::Mat &scores);
  // The highest score and its place (the first one in row order among equals).
  void Best(const cv::Mat &window, double &score, cv::Point &place);

private:
  void Prepare(cv::Size window);
  void PrepareCropSpectrum(cv::Size padded);
  // The products of the crop (less its whole mean) with the window (less offset) at every
  // place, into the first rows of m_real.
  void Correlate(const cv::Mat &window, int offset);
  void ScorePlaces(const cv::Mat &window, int offset, cv::Mat &scores);

  cv::Mat m_crop;
  double m_norm = 0.0;       // the crop's spread: deviation x sqrt(pixels); 0 when unusable
  double m_mean = 0.0;       // the crop's mean grey
  int m_meanLevel = 0;       // that mean rounded, taken off every crop pixel in the transform
  double m_levelledSum = 0.; // sum of the crop's pixels less m_meanLevel

  cv::Size m_window;
  std::unique_ptr<SpectralTransform> m_transform;
  cv::Size m_cropPadded;
  // Conjugate, divided by the padded area; shared with other correlators of the same crop.
  std::shared_ptr<const AlignedBuffer<std::complex<float>>> m_cropSpectrum;
  AlignedBuffer<float> m_real;
  AlignedBuffer<std::complex<float>> m_spectrum;
  std::vector<std::int32_t> m_columnSums; // per window column, over the crop's height
  std::vector<std::int32_t> m_columnSquares;
  std::vector<float> m_boxSums; // per place of one row, over the crop's area
  std::vector<float> m_boxSpreads;
  std::vector<std::int32_t> m_vectorBoxSums; // the same sums, exact, for the vector path
  std::vector<double> m_vectorBoxSquares;
  cv::Mat m_scores;
};

} // namespace quillon
