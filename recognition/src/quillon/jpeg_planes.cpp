#include <quillon/jpeg_planes.h>

#include <algorithm>

#include <immintrin.h>

#include <quillon/processor_features.h>

namespace quillon {

namespace {

constexpr int kBandRows = 16;
constexpr int kPairs = kBandRows / 2;

// The codec's 16-bit fixed-point weights. A grey pixel's weights sum to exactly one (luma) and
// zero (chroma), so it converts to its own grey and 128, 128.
constexpr int kScale = 16;
constexpr int kLumaRed = 19595;
constexpr int kLumaGreen = 38470;
constexpr int kLumaBlue = 7471;
constexpr int kOneHalf = 1 << (kScale - 1);
constexpr int kChromaHalf = 32768; // blue's weight in Cb, red's in Cr
constexpr int kCbRed = 11059;
constexpr int kCbGreen = 21709;
constexpr int kCrGreen = 27439;
constexpr int kCrBlue = 5329;
// The chroma offset, with the codec's rounding of one half less a little.
constexpr int kChromaBase = (128 << kScale) + kOneHalf - 1;

bool IsGrey(const JSAMPLE *pixel) { return pixel[0] == pixel[1] && pixel[1] == pixel[2]; }

JSAMPLE LumaOf(const JSAMPLE *pixel) {
  if (IsGrey(pixel))
    return pixel[0];
  return static_cast<JSAMPLE>(
      (kLumaRed * pixel[2] + kLumaGreen * pixel[1] + kLumaBlue * pixel[0] + kOneHalf) >> kScale);
}

int CbOf(const JSAMPLE *pixel) {
  return (-kCbRed * pixel[2] - kCbGreen * pixel[1] + kChromaHalf * pixel[0] + kChromaBase) >>
         kScale;
}

int CrOf(const JSAMPLE *pixel) {
  return (kChromaHalf * pixel[2] - kCrGreen * pixel[1] - kCrBlue * pixel[0] + kChromaBase) >>
         kScale;
}

struct PairRows {
  const JSAMPLE *top;
  const JSAMPLE *bottom; // the top row again below an odd image's last row
  JSAMPLE *lumaTop;
  JSAMPLE *lumaBottom;
  JSAMPLE *cb;
  JSAMPLE *cr;
};

// Luma of columns [from, to) and chroma of [from / 2, to / 2), `from` even. Columns past the
// image repeat its last pixel, as the codec pads its right edge before it downsamples; each
// chroma sample is the sum of its 2x2 block with the codec's alternating bias 1, 2, over 4.
void PairSpan(const PairRows &rows, int width, int from, int to) {
  const int last = width - 1;
  for (int x = from; x < to; ++x) {
    const int at = 3 * std::min(x, last);
    rows.lumaTop[x] = LumaOf(rows.top + at);
    rows.lumaBottom[x] = LumaOf(rows.bottom + at);
  }
  for (int c = from / 2; c < to / 2; ++c) {
    const int left = 3 * std::min(2 * c, last);
    const int right = 3 * std::min(2 * c + 1, last);
    const JSAMPLE *block[4] = {rows.top + left, rows.top + right, rows.bottom + left,
                               rows.bottom + right};
    if (std::all_of(block, block + 4, IsGrey)) {
      rows.cb[c] = rows.cr[c] = 128;
      continue;
    }
    int cb = 1 + (c & 1);
    int cr = cb;
    for (const JSAMPLE *pixel : block) {
      cb += CbOf(pixel);
      cr += CrOf(pixel);
    }
    rows.cb[c] = static_cast<JSAMPLE>(cb >> 2);
    rows.cr[c] = static_cast<JSAMPLE>(cr >> 2);
  }
}

// Two sixteen-byte parts 48 bytes apart: the same part of two runs of 16 pixels, one per lane.
[[gnu::target("avx2")]] inline __m256i TwoRuns(const JSAMPLE *bytes) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 48)), 1);
}

constexpr int kRun = 32;
constexpr int kHalfRun = kRun / 2;
constexpr int kReadAhead = 4096;

// Luma of one row for every whole run of 32 pixels, taken as the blue (right where the run is
// grey; PairSpan writes the others again), and whether each half run is grey. The row is read in
// order, and asked for 4 KiB ahead: the page comes from memory, and reading two rows side by side,
// or waiting for the processor's own prefetching, took twice as long.
[[gnu::target("avx2")]] void GreyRuns(const JSAMPLE *row, int runs, JSAMPLE *luma,
                                      unsigned char *grey) {
  constexpr char o = -1; // a shuffle index that gives zero
  // Each 16 pixels' 48 bytes come in three parts; these gather the blues from each part...
  const __m256i blueOfFirst = _mm256_setr_epi8(0, 3, 6, 9, 12, 15, o, o, o, o, o, o, o, o, o, o, 0,
                                               3, 6, 9, 12, 15, o, o, o, o, o, o, o, o, o, o);
  const __m256i blueOfSecond = _mm256_setr_epi8(o, o, o, o, o, o, 2, 5, 8, 11, 14, o, o, o, o, o, o,
                                                o, o, o, o, o, 2, 5, 8, 11, 14, o, o, o, o, o);
  const __m256i blueOfThird = _mm256_setr_epi8(o, o, o, o, o, o, o, o, o, o, o, 1, 4, 7, 10, 13, o,
                                               o, o, o, o, o, o, o, o, o, o, 1, 4, 7, 10, 13);
  // ... and these spread the blues back over each part, as grey pixels' bytes would be.
  const __m256i spreadFirst = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 0, 0,
                                               0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m256i spreadSecond = _mm256_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 5,
                                                5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m256i spreadThird =
      _mm256_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15, 10, 11, 11,
                       11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  for (int run = 0; run < runs; ++run) {
    const JSAMPLE *bytes = row + 3 * kRun * run;
    _mm_prefetch(reinterpret_cast<const char *>(bytes) + kReadAhead, _MM_HINT_T0);
    const __m256i first = TwoRuns(bytes);
    const __m256i second = TwoRuns(bytes + 16);
    const __m256i third = TwoRuns(bytes + 32);
    const __m256i blue = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(first, blueOfFirst),
                                                         _mm256_shuffle_epi8(second, blueOfSecond)),
                                         _mm256_shuffle_epi8(third, blueOfThird));
    const __m256i same = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(first, _mm256_shuffle_epi8(blue, spreadFirst)),
                         _mm256_cmpeq_epi8(second, _mm256_shuffle_epi8(blue, spreadSecond))),
        _mm256_cmpeq_epi8(third, _mm256_shuffle_epi8(blue, spreadThird)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(luma + kRun * run), blue);
    const unsigned sameBytes = static_cast<unsigned>(_mm256_movemask_epi8(same));
    grey[2 * run] = (sameBytes & 0xffffu) == 0xffffu; // each lane holds one half of the run
    grey[2 * run + 1] = (sameBytes >> 16) == 0xffffu;
  }
}

// Where both rows of a half run are grey, luma is the blue and its 8 chroma samples 128; every
// other half run (an outline's edge colours one or two), and the padding, goes through PairSpan.
[[gnu::target("avx2")]] void PairAvx2(const PairRows &rows, int width, int paddedWidth,
                                      unsigned char *topGrey, unsigned char *bottomGrey) {
  const int runs = width / kRun;
  GreyRuns(rows.top, runs, rows.lumaTop, topGrey);
  GreyRuns(rows.bottom, runs, rows.lumaBottom, bottomGrey);
  const __m128i neutral = _mm_set1_epi8(static_cast<char>(128));
  for (int half = 0; half < 2 * runs; ++half) {
    if (topGrey[half] && bottomGrey[half]) {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(rows.cb + kHalfRun / 2 * half), neutral);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(rows.cr + kHalfRun / 2 * half), neutral);
    } else {
      PairSpan(rows, width, kHalfRun * half, kHalfRun * (half + 1));
    }
  }
  PairSpan(rows, width, kRun * runs, paddedWidth);
}

constexpr int kSampledRows = 16;

} // namespace

bool JpegPlanesPay(const cv::Mat &bgr) {
  if (!HasAvx2())
    return false;
  const int runs = bgr.cols / kRun;
  if (runs == 0)
    return true;
  std::vector<JSAMPLE> luma(static_cast<std::size_t>(runs) * kRun);
  std::vector<unsigned char> grey(static_cast<std::size_t>(2 * runs));
  const int sampled = std::min(kSampledRows, bgr.rows);
  int coloured = 0;
  for (int i = 0; i < sampled; ++i) {
    GreyRuns(bgr.ptr<JSAMPLE>((2 * i + 1) * bgr.rows / (2 * sampled)), runs, luma.data(),
             grey.data());
    coloured += static_cast<int>(std::count(grey.begin(), grey.end(), 0));
  }
  return coloured * 2 <= sampled * runs; // at most a quarter of the half runs
}

JpegBandPlanes::JpegBandPlanes(int width)
    : width_(width), paddedWidth_((width + 15) / 16 * 16), vectorised_(HasAvx2()),
      luma_(static_cast<std::size_t>(kBandRows) * paddedWidth_),
      cb_(static_cast<std::size_t>(kPairs) * paddedWidth_ / 2),
      cr_(static_cast<std::size_t>(kPairs) * paddedWidth_ / 2),
      topGrey_(static_cast<std::size_t>(2 * (width / kRun))),
      bottomGrey_(static_cast<std::size_t>(2 * (width / kRun))) {
  planes_ = {lumaRows_.data(), cbRows_.data(), crRows_.data()};
}
JSAMPIMAGE JpegBandPlanes::Band(const cv::Mat &bgr, int top) {
  const std::size_t chromaWidth = static_cast<std::size_t>(paddedWidth_) / 2;
  for (int pair = 0; pair < kPairs; ++pair) {
    const int y = top + 2 * pair;
    if (y >= bgr.rows) {
      // Past the foot the codec repeats the last row it made in each plane.
      lumaRows_[2 * pair] = lumaRows_[2 * pair + 1] = lumaRows_[2 * pair - 1];
      cbRows_[pair] = cbRows_[pair - 1];
      crRows_[pair] = crRows_[pair - 1];
      continue;
    }
    const PairRows rows{bgr.ptr<JSAMPLE>(y),
                        bgr.ptr<JSAMPLE>(std::min(y + 1, bgr.rows - 1)),
                        luma_.data() + static_cast<std::size_t>(2 * pair) * paddedWidth_,
                        luma_.data() + static_cast<std::size_t>(2 * pair + 1) * paddedWidth_,
                        cb_.data() + pair * chromaWidth,
                        cr_.data() + pair * chromaWidth};
    lumaRows_[2 * pair] = rows.lumaTop;
    lumaRows_[2 * pair + 1] = rows.lumaBottom;
    cbRows_[pair] = rows.cb;
    crRows_[pair] = rows.cr;
    if (vectorised_)
      PairAvx2(rows, width_, paddedWidth_, topGrey_.data(), bottomGrey_.data());
    else
      PairSpan(rows, width_, 0, paddedWidth_);
  }
  return planes_.data();
}

} // namespace quillon
