// Page intake and image-pool traffic for one A4 page scanned at 300 dpi.
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <quillon/image_intake.h>

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

void BM_PageToGrey(benchmark::State &state) {
  quillon::g_nPoolBase = 23400000;
  std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 200);
  IMAGE_INFO record;
  record.nSize = static_cast<int>(pixels.size());
  record.pData = pixels.data();
  record.nWidth = kWidth;
  record.nHeight = kHeight;
  record.nStep = kWidth * 4;
  for (auto _ : state) {
    quillon::PoolMatHolder holder;
    cv::Mat *grey = nullptr;
    benchmark::DoNotOptimize(quillon::ImageInfoToGrey(grey, holder, record));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_PageToGrey)->Unit(benchmark::kMillisecond);

void BM_PoolTakeAndReturn(benchmark::State &state) {
  quillon::g_nPoolBase = 23400000;
  for (auto _ : state) {
    quillon::PoolMatHolder holder;
    benchmark::DoNotOptimize(quillon::MakeFittedPoolMat(holder, 300, 400, CV_8UC1));
    benchmark::DoNotOptimize(quillon::MakeFittedPoolMat(holder, kHeight, kWidth, CV_8UC1));
  }
}
BENCHMARK(BM_PoolTakeAndReturn);

void BM_PageTurn(benchmark::State &state) {
  quillon::g_nPoolBase = 23400000;
  quillon::PoolMatHolder holder;
  cv::Mat *page = quillon::MakeFittedPoolMat(holder, kHeight, kWidth, CV_8UC1);
  page->setTo(cv::Scalar(128));
  for (auto _ : state) {
    quillon::PoolMatHolder turns;
    cv::Mat *turned = page;
    benchmark::DoNotOptimize(
        quillon::RotatePoolImage(static_cast<int>(state.range(0)), turned, turns));
  }
}
BENCHMARK(BM_PageTurn)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);

} // namespace
