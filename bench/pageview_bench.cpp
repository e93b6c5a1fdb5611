// The page views on the UI thread: showing an A4 page, turning it and a zoom step, each run
// to the end of its layout and painting. Every operation is one step of the UI thread, so its
// time is the stall a user sees; counter ms_per_op.
#include <control/controlpager.h>

#include <ui/testing/ui_test_kit.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using namespace DuiLib;

// An A4 page at the resolution: grey paper with darker lines, as a scan would be.
SharedBitmap A4Page(int dpi) {
  const int width = 210 * dpi * 10 / 254, height = 297 * dpi * 10 / 254;
  auto page = std::make_shared<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppRGB);
  Gdiplus::BitmapData data;
  page->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppRGB, &data);
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(data.Scan0) +
                                                  static_cast<std::ptrdiff_t>(y) * data.Stride);
    for (int x = 0; x < width; ++x)
      row[x] = (y % 40 < 2 || x % 60 < 2) ? 0xFF303030u : 0xFFF4F4F4u;
  }
  page->UnlockBits(&data);
  return page;
}

class ViewWindow : public uitest::SkinWindow {
public:
  ViewWindow() : SkinWindow(R"(<Window size="900,700"><VerticalLayout name="Holder"/></Window>)") {}
};

struct View {
  uitest::UiTestKit kit;
  ViewWindow window;
  ControlPager *pager = nullptr;

  View() {
    window.Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, 900, 700);
    kit.PumpUntilIdle();
    pager = new ControlPager;
    kit.Find<CContainerUI>(window, "Holder")->Add(pager);
  }
};

template <class Step> void Measure(benchmark::State &state, View &view, Step step) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    step();
    view.kit.PumpUntilIdle();
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_op"] = total / static_cast<double>(state.iterations());
}

void BM_PageViewShow(benchmark::State &state) {
  uitest::EnsureApplication();
  const SharedBitmap page = A4Page(static_cast<int>(state.range(0)));
  View view;
  Measure(state, view, [&] {
    view.pager->SetImage(page, false, "ImageLayoutCurrent");
    view.pager->ShowPage();
  });
}

void BM_PageViewRotate(benchmark::State &state) {
  uitest::EnsureApplication();
  View view;
  view.pager->SetImage(A4Page(static_cast<int>(state.range(0))), false, "ImageLayoutCurrent");
  view.pager->ShowPage();
  view.pager->Zoom(0, true);
  Measure(state, view, [&] { view.pager->Rotate(true, false); });
}

void BM_PageViewZoomStep(benchmark::State &state) {
  uitest::EnsureApplication();
  View view;
  view.pager->SetImage(A4Page(static_cast<int>(state.range(0))), false, "ImageLayoutCurrent");
  view.pager->ShowPage();
  for (int tag = 1; tag <= 60; ++tag)
    view.pager->AddArea(tag, RECT{100, 100 + tag * 30, 400, 120 + tag * 30});
  bool in = true;
  Measure(state, view, [&] {
    view.pager->Zoom(in ? 100 : -100, false);
    in = !in;
  });
}

} // namespace

BENCHMARK(BM_PageViewShow)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewRotate)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewZoomStep)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);
