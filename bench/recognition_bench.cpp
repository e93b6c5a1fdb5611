// Page intake and image-pool traffic for one A4 page scanned at 300 dpi; the page image's JPEG.
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/image_intake.h>
#include <quillon/page_jpeg.h>

namespace {

// A4 at 300 dpi: 210 / 25.4 * 300 is about 2480, and 297 / 25.4 * 300 about 3508.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

void BM_PageToGrey(benchmark::State &state) {
  quillon::g_nPoolBase = 23400000;
  // Four bytes a pixel make 34,799,360 bytes, which still fits the int in nSize. The record only
  // points at this buffer, so the vector must outlive the loop.
  std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 200);
  IMAGE_INFO record;
  record.nSize = static_cast<int>(pixels.size());
  record.pData = pixels.data();
  record.nWidth = kWidth;
  record.nHeight = kHeight;
  record.nStep = kWidth * 4;
  for (auto _ : state) {
    // Made and destroyed inside the loop, so the holder's clean-up is part of the time measured.
    quillon::PoolMatHolder holder;
    cv::Mat *grey = nullptr;
    benchmark::DoNotOptimize(quillon::ImageInfoToGrey(grey, holder, record));
  }
  // The rate is in bytes of the four-channel source, not of the grey result.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_PageToGrey)->Unit(benchmark::kMillisecond);

void BM_PoolTakeAndReturn(benchmark::State &state) {
  quillon::g_nPoolBase = 23400000;
  for (auto _ : state) {
    quillon::PoolMatHolder holder;
    // One small and one full-page request, rows before columns: 120,000 bytes, then 8,699,840.
    benchmark::DoNotOptimize(quillon::MakeFittedPoolMat(holder, 300, 400, CV_8UC1));
    benchmark::DoNotOptimize(quillon::MakeFittedPoolMat(holder, kHeight, kWidth, CV_8UC1));
  }
}
BENCHMARK(BM_PoolTakeAndReturn);

void BM_PageTurn(benchmark::State &state) {
  quillon::g_nPoolBase = 23400000;
  // This holder keeps the source page for the whole run; each turn's result goes to its own holder
  // below.
  quillon::PoolMatHolder holder;
  cv::Mat *page = quillon::MakeFittedPoolMat(holder, kHeight, kWidth, CV_8UC1);
  page->setTo(cv::Scalar(128));
  for (auto _ : state) {
    quillon::PoolMatHolder turns;
    // Set back to the source each time, so a turn does not start from the previous result.
    cv::Mat *turned = page;
    benchmark::DoNotOptimize(
        quillon::RotatePoolImage(static_cast<int>(state.range(0)), turned, turns));
  }
}
BENCHMARK(BM_PageTurn)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);

// A registered A4 page at 200 dpi as the library hands it out: grey paper with print and marks
// turned to BGR, with outlines in the colours the library draws; or a colour scan's.
cv::Mat OutputPage(bool colourScan) {
  cv::Mat grey(2339, 1654, CV_8UC1, cv::Scalar(228));
  // The fixed seed draws the same page on every run, which keeps timings and JPEG sizes
  // comparable.
  cv::RNG rng(7);
  cv::Mat noise(grey.size(), CV_8UC1);
  // The noise is stored unsigned, so negative samples become 0 and it can only darken: a sample of
  // -5 leaves 228, one of 6 gives 222.
  rng.fill(noise, cv::RNG::NORMAL, 0, 6);
  cv::subtract(grey, noise, grey);
  for (int i = 0; i < 3000; ++i)
    cv::rectangle(grey,
                  cv::Rect(rng.uniform(0, grey.cols), rng.uniform(0, grey.rows), rng.uniform(2, 30),
                           rng.uniform(2, 20)),
                  cv::Scalar(rng.uniform(20, 120)), cv::FILLED);
  cv::Mat page;
  cv::cvtColor(grey, page, cv::COLOR_GRAY2BGR);
  if (colourScan) {
    cv::Mat tint(page.size(), CV_8UC3);
    // The upper bound is exclusive, so each channel gains 0 to 3. The channels then differ
    // slightly and the paper is no longer pure grey.
    rng.fill(tint, cv::RNG::UNIFORM, 0, 4);
    cv::add(page, tint, page);
  }
  // In BGR order these are green, red, cyan and magenta; magenta, at index 3, gets the thicker
  // outline.
  const cv::Scalar colours[] = {{0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}};
  for (int i = 0; i < 200; ++i)
    cv::rectangle(page, cv::Rect(rng.uniform(0, page.cols), rng.uniform(0, page.rows), 40, 24),
                  colours[i % 4], i % 4 == 3 ? 2 : 1);
  return page;
}

// The client's qualities: 20 for grey templates' pages (argument 0), 40 for colour scans' (1).
void BM_PageJpeg(benchmark::State &state) {
  const bool colourScan = state.range(0) != 0;
  // Drawn before the loop, so only the encoding is timed.
  const cv::Mat page = OutputPage(colourScan);
  const std::vector<int> quality = {cv::IMWRITE_JPEG_QUALITY, colourScan ? 40 : 20};
  for (auto _ : state)
    benchmark::DoNotOptimize(quillon::EncodeBgrJpeg(page, ".jpg", quality));
}
BENCHMARK(BM_PageJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
