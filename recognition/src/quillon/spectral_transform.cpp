// Row and column transforms over FFTW (single precision). FFTW's planner is not thread-safe, so
// plans are made and destroyed under one lock; running a plan on new arrays is thread-safe.
#include <quillon/spectral_transform.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include <fftw3.h>

namespace quillon {

void AlignedFree::operator()(void *memory) const { fftwf_free(memory); }

AlignedBuffer<float> AllocateReals(std::size_t count) {
  float *memory = fftwf_alloc_real(std::max<std::size_t>(count, 1));
  if (!memory)
    throw std::bad_alloc();
  return AlignedBuffer<float>(memory);
}

AlignedBuffer<std::complex<float>> AllocateComplexes(std::size_t count) {
  fftwf_complex *memory = fftwf_alloc_complex(std::max<std::size_t>(count, 1));
  if (!memory)
    throw std::bad_alloc();
  // fftwf_complex is float[2], laid out as std::complex<float>.
  return AlignedBuffer<std::complex<float>>(reinterpret_cast<std::complex<float> *>(memory));
}

namespace {

// Recursive: a plan dropped while the cache holds the lock destroys itself under it.
std::recursive_mutex &PlannerLock() {
  static std::recursive_mutex lock;
  return lock;
}

enum class PlanKind { RowsForward, ColumnsForward, ColumnsInverse, RowsInverse };

// Rows: `count` rows of `length` reals each. Columns: `length`-point transforms down `count`
// adjacent complex columns.
struct PlanShape {
  PlanKind kind;
  int length;
  int count;
  int rowLength; // reals per padded row
  auto operator<=>(const PlanShape &) const = default;
};

} // namespace

struct TransformPlan {
  fftwf_plan plan = nullptr;
  ~TransformPlan() {
    if (!plan)
      return;
    std::lock_guard lock(PlannerLock());
    fftwf_destroy_plan(plan);
  }
};

namespace {

fftwf_plan MakePlan(const PlanShape &shape) {
  const int spectrumWidth = shape.rowLength / 2 + 1;
  // FFTW_ESTIMATE neither reads nor writes these; they only fix in-place use and alignment,
  // which every buffer from AllocateReals/AllocateComplexes shares.
  const std::size_t rows =
      shape.kind == PlanKind::ColumnsForward || shape.kind == PlanKind::ColumnsInverse
          ? static_cast<std::size_t>(shape.length)
          : static_cast<std::size_t>(shape.count);
  AlignedBuffer<float> real = AllocateReals(rows * shape.rowLength);
  AlignedBuffer<std::complex<float>> complex = AllocateComplexes(rows * spectrumWidth);
  auto *spectrum = reinterpret_cast<fftwf_complex *>(complex.get());
  const int n[] = {shape.length};
  const unsigned flags = FFTW_ESTIMATE; // deterministic plans: the same scores in every run
  switch (shape.kind) {
  case PlanKind::RowsForward:
    return fftwf_plan_many_dft_r2c(1, n, shape.count, real.get(), nullptr, 1, shape.rowLength,
                                   spectrum, nullptr, 1, spectrumWidth, flags);
  case PlanKind::RowsInverse:
    return fftwf_plan_many_dft_c2r(1, n, shape.count, spectrum, nullptr, 1, spectrumWidth,
                                   real.get(), nullptr, 1, shape.rowLength, flags);
  case PlanKind::ColumnsForward:
  case PlanKind::ColumnsInverse:
    return fftwf_plan_many_dft(
        1, n, shape.count, spectrum, nullptr, spectrumWidth, 1, spectrum, nullptr, spectrumWidth, 1,
        shape.kind == PlanKind::ColumnsForward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
  }
  return nullptr;
}

// Plans of the shapes used lately. A plan still held by a transform outlives its eviction.
class PlanCache {
public:
  // The lock is made first so that it outlives the cache's plans at exit.
  PlanCache() { PlannerLock(); }

  std::shared_ptr<const TransformPlan> Find(const PlanShape &shape) {
    std::lock_guard lock(PlannerLock());
    if (auto found = m_plans.find(shape); found != m_plans.end())
      return found->second;
    auto plan = std::make_shared<TransformPlan>();
    plan->plan = MakePlan(shape);
    if (!plan->plan)
      throw std::bad_alloc();
    if (m_order.size() >= kCapacity) {
      m_plans.erase(m_order.front());
      m_order.pop_front();
    }
    m_plans.emplace(shape, plan);
    m_order.push_back(shape);
    return plan;
  }

private:
  static constexpr std::size_t kCapacity = 32; // a few templates' worth of shapes
  std::map<PlanShape, std::shared_ptr<const TransformPlan>> m_plans;
  std::deque<PlanShape> m_order;
};

std::shared_ptr<const TransformPlan> FindPlan(const PlanShape &shape) {
  static PlanCache cache;
  return cache.Find(shape);
}

} // namespace

SpectralTransform::SpectralTransform(cv::Size padded, int filledRows, int wantedRows)
    : m_padded(padded), m_filledRows(filledRows), m_wantedRows(wantedRows) {
  const int w = padded.width;
  const int h = padded.height;
  const int columns = SpectrumWidth();
  m_rowsForward = FindPlan({PlanKind::RowsForward, w, filledRows, w});
  m_columnsForward = FindPlan({PlanKind::ColumnsForward, h, columns, w});
  if (wantedRows > 0) {
    m_columnsInverse = FindPlan({PlanKind::ColumnsInverse, h, columns, w});
    m_rowsInverse = FindPlan({PlanKind::RowsInverse, w, wantedRows, w});
  }
}

SpectralTransform::~SpectralTransform() = default;

void SpectralTransform::Forward(const float *real, std::complex<float> *spectrum) const {
  auto *out = reinterpret_cast<fftwf_complex *>(spectrum);
  // Out-of-place real-to-complex transforms leave their input as it is.
  fftwf_execute_dft_r2c(m_rowsForward->plan, const_cast<float *>(real), out);
  const std::size_t filled = static_cast<std::size_t>(m_filledRows) * SpectrumWidth();
  std::memset(static_cast<void *>(spectrum + filled), 0,
              (SpectrumSize() - filled) * sizeof(*spectrum));
  fftwf_execute_dft(m_columnsForward->plan, out, out);
}

void SpectralTransform::Inverse(std::complex<float> *spectrum, float *real) const {
  auto *in = reinterpret_cast<fftwf_complex *>(spectrum);
  fftwf_execute_dft(m_columnsInverse->plan, in, in);
  fftwf_execute_dft_c2r(m_rowsInverse->plan, in, real);
}

int FastTransformLength(int length, bool even) {
  for (int n = std::max(length, 1);; ++n) {
    if (even && n % 2 != 0)
      continue;
    int rest = n;
    for (int factor : {2, 3, 5})
      while (rest % factor == 0)
        rest /= factor;
    if (rest == 1)
      return n;
  }
}

} // namespace quillon
