// Two-dimensional real Fourier transforms in single precision, for images padded to a fixed size.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>

#include <opencv2/core/types.hpp>

namespace quillon {

struct AlignedFree {
  void operator()(void *memory) const;
};

// Memory aligned for the transforms' vector instructions; every buffer handed to a
// SpectralTransform must come from here.
template <class T> using AlignedBuffer = std::unique_ptr<T[], AlignedFree>;
AlignedBuffer<float> AllocateReals(std::size_t count);
AlignedBuffer<std::complex<float>> AllocateComplexes(std::size_t count);

struct TransformPlan;

// The transform of a padded image whose first `filledRows` rows hold data (the rest is zero),
// and back to its first `wantedRows` rows: rows that are known to be zero or not wanted are not
// transformed. Plans are made once per shape for the whole process and shared between threads;
// running a transform is safe on any number of threads at once.
class SpectralTransform {
public:
  // wantedRows 0: forward only.
  SpectralTransform(cv::Size padded, int filledRows, int wantedRows);
  ~SpectralTransform();
  SpectralTransform(const SpectralTransform &) = delete;
  SpectralTransform &operator=(const SpectralTransform &) = delete;

  cv::Size Padded() const { return m_padded; }
  // Complex values per spectrum row (the other half follows from symmetry).
  int SpectrumWidth() const { return m_padded.width / 2 + 1; }
  std::size_t SpectrumSize() const {
    return static_cast<std::size_t>(m_padded.height) * SpectrumWidth();
  }

  // real: filledRows rows of Padded().width values, left unchanged; spectrum: SpectrumSize().
  void Forward(const float *real, std::complex<float> *spectrum) const;
  // Unscaled (the result is Padded().area() times the image); spectrum is overwritten; real
  // receives wantedRows rows of Padded().width values.
  void Inverse(std::complex<float> *spectrum, float *real) const;

private:
  cv::Size m_padded;
  int m_filledRows;
  int m_wantedRows;
  std::shared_ptr<const TransformPlan> m_rowsForward;
  std::shared_ptr<const TransformPlan> m_columnsForward;
  std::shared_ptr<const TransformPlan> m_columnsInverse;
  std::shared_ptr<const TransformPlan> m_rowsInverse;
};

// The smallest length of at least `length` whose only prime factors are 2, 3 and 5: the
// transforms are fast on those; even when even is true.
int FastTransformLength(int length, bool even);

} // namespace quillon
