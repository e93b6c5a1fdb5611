// The template editor's analysis of one generated A4 page at 200 dpi: the grey PNG, the
// analysis image, the page's anchors, every choice block and the number grid (the title's text
// read aside), and the denoise of the page. The image library runs on the threads it is given by
// default, as in the programs (its labelling costs memory and time per thread).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "editor_calls.h"
#include "fennix.h"
#include "sheetgen/layout.h"
#include "sheetgen/sheet.h"

namespace {

struct EditorPage {
  sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  cv::Mat scanned; // BGRA as the scanner hands it over
  cv::Mat kept;    // the grey page the editor keeps, BGRA
  std::vector<fennix::PageRect> blocks;

  EditorPage() {
    scanned = fennix::ToBgra(sheetgen::RenderTemplatePages(sheet)[0]);
    interfaceP fennix;
    fennix::SetUpAsEditor(fennix, scanned, kept);
    std::map<std::pair<int, int>, fennix::PageRect> areas;
    for (const auto &question : sheet.pages[0].questions)
      areas[{question.area.top, question.area.left}] = {question.area.left, question.area.top,
                                                        question.area.right, question.area.bottom};
    for (const auto &[place, area] : areas)
      blocks.push_back(area);
  }
};

const EditorPage &Page() {
  static const EditorPage page;
  return page;
}

int Size(const cv::Mat &bgra) { return static_cast<int>(bgra.step * bgra.rows); }
int Stride(const cv::Mat &bgra) { return static_cast<int>(bgra.step); }

void BM_FennixPage(benchmark::State &state) {
  const EditorPage &page = Page();
  const auto &grid = page.sheet.pages[0].examNumberRect;
  for (auto _ : state) {
    interfaceP fennix;
    std::string png;
    fennix.InterfaceRGB2Gray(page.scanned.data, Size(page.scanned), 4, page.scanned.cols,
                             page.scanned.rows, Stride(page.scanned), png, true);
    fennix.InterfaceInitiate(page.kept.data, Size(page.kept), 4, page.kept.cols, page.kept.rows,
                             Stride(page.kept));
    std::string reply;
    fennix.InterfaceGetAllAnchors(reply);
    for (const fennix::PageRect &block : page.blocks)
      fennix.InterfaceRecRow(block.left, block.top, block.right, block.bottom, reply);
    fennix.InterfaceSetArea(grid.left, grid.top, grid.right, grid.bottom, 3, reply);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["blocks"] = static_cast<double>(page.blocks.size());
}
BENCHMARK(BM_FennixPage)->Unit(benchmark::kMillisecond);

void BM_FennixDenoise(benchmark::State &state) {
  const EditorPage &page = Page();
  for (auto _ : state) {
    state.PauseTiming();
    cv::Mat copy = page.kept.clone();
    state.ResumeTiming();
    interfaceP fennix;
    benchmark::DoNotOptimize(
        fennix.InterfaceDenoise(copy.data, Size(copy), 4, copy.cols, copy.rows, Stride(copy), 12));
  }
}
BENCHMARK(BM_FennixDenoise)->Unit(benchmark::kMillisecond);

// Windows that hold far more print than a choice area: a 2000 x 2000 field of one-pixel dots
// (2 or 8 px apart) and a 2000 x 2000 grid of 40,000 outlined boxes, each call alone on a page
// set up once. Arguments: the page (0 dots 2 px apart, 1 dots 8 px apart, 2 boxes) and the
// call (0 black, 1 row, 2 col, 3 special, 4 grid).
cv::Mat DenseWindowPage(int kind) {
  cv::Mat page(2100, 2100, CV_8UC1, cv::Scalar(250));
  if (kind == 2) {
    for (int y = 50; y < 2050; y += 10)
      for (int x = 50; x < 2050; x += 10)
        cv::rectangle(page, cv::Rect(x, y, 8, 8), cv::Scalar(20), 1);
    return page;
  }
  const int pitch = kind == 0 ? 2 : 8;
  for (int y = 50; y < 2050; y += pitch)
    for (int x = 50; x < 2050; x += pitch)
      page.at<uchar>(y, x) = 20;
  return page;
}

void BM_FennixDenseWindow(benchmark::State &state) {
  interfaceP fennix;
  cv::Mat kept;
  fennix::SetUpAsEditor(fennix, DenseWindowPage(static_cast<int>(state.range(0))), kept);
  const int call = static_cast<int>(state.range(1));
  int result = 0;
  for (auto _ : state) {
    std::string reply;
    switch (call) {
    case 0:
      result = fennix.InterfaceRecBlack(45, 45, 2054, 2054, reply);
      break;
    case 1:
      result = fennix.InterfaceRecRow(45, 45, 2054, 2054, reply);
      break;
    case 2:
      result = fennix.InterfaceRecCol(45, 45, 2054, 2054, reply);
      break;
    case 3:
      result = fennix.InterfaceRecRow2(45, 45, 2054, 2054, 1, reply);
      break;
    default:
      result = fennix.InterfaceSetArea(45, 45, 2054, 2054, 3, reply);
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.counters["result"] = result;
}
BENCHMARK(BM_FennixDenseWindow)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Pages at the size limit (9921 x 7016, a 600-dpi A3 page), each call alone on 8 threads as on a
// host with 8 cores: 1-px dots 2 px apart (17 million pieces of ink), 98,000 box outlines 12 px
// wide (just under the pieces an area call looks at) called over the whole page, a page
// whose top left 1730 x 1730 is lines of text, read as a title, and a page of noise (a grey PNG
// that does not compress). Arguments: the page (0 dots, 1 boxes, 2 text, 3 noise) and the call
// (0 the page's set-up: the grey PNG and the analysis image, 1 anchors, 2 denoise, 3 black,
// 4 row, 5 col, 6 special, 7 grid, 8 ocr). The CPU time is the process's, every thread's.
struct LimitPage {
  int kind = -1;
  cv::Mat scanned; // BGRA
  cv::Mat kept;    // the grey page the editor keeps, BGRA
};

cv::Mat LimitPageGrey(int kind) {
  cv::Mat page(7016, 9921, CV_8UC1, cv::Scalar(250));
  if (kind == 0) {
    for (int y = 0; y < page.rows; y += 2)
      for (int x = 0; x < page.cols; x += 2)
        page.at<uchar>(y, x) = 20;
  } else if (kind == 1) {
    for (int y = 20; y + 12 < page.rows - 20; y += 27)
      for (int x = 20; x + 12 < page.cols - 20; x += 26)
        cv::rectangle(page, cv::Rect(x, y, 12, 12), cv::Scalar(20), 1);
  } else if (kind == 3) {
    cv::randu(page, 0, 256);
  } else {
    const char *const lines[] = {"the quick brown fox jumps over the lazy dog 0123456789",
                                 "answer sheet number 2025 exam choose one of four options",
                                 "final examination mathematics paper two grade nine"};
    for (int y = 26, i = 0; y < 1724; y += 26, ++i)
      for (int x = 6; x < 1600; x += 560)
        cv::putText(page, lines[(i + x) % 3], {x, y}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(20),
                    1, cv::LINE_AA);
  }
  return page;
}

// One page at a time: two of them would take over a gigabyte.
const LimitPage &LimitPageOf(int kind) {
  static LimitPage page;
  if (page.kind != kind) {
    page = LimitPage();
    page.scanned = fennix::ToBgra(LimitPageGrey(kind));
    interfaceP fennix;
    fennix::SetUpAsEditor(fennix, page.scanned, page.kept);
    page.kind = kind;
  }
  return page;
}

void BM_FennixAtTheLimit(benchmark::State &state) {
  const int threads = cv::getNumThreads();
  cv::setNumThreads(8);
  const LimitPage &page = LimitPageOf(static_cast<int>(state.range(0)));
  const int call = static_cast<int>(state.range(1));
  const fennix::PageRect whole{0, 0, page.kept.cols - 1, page.kept.rows - 1};
  interfaceP fennix;
  fennix.InterfaceInitiate(page.kept.data, Size(page.kept), 4, page.kept.cols, page.kept.rows,
                           Stride(page.kept));
  int result = 0;
  for (auto _ : state) {
    std::string reply;
    if (call == 0) {
      interfaceP fresh;
      result = fresh.InterfaceRGB2Gray(page.scanned.data, Size(page.scanned), 4, page.scanned.cols,
                                       page.scanned.rows, Stride(page.scanned), reply, true);
      result = std::min(result,
                        fresh.InterfaceInitiate(page.kept.data, Size(page.kept), 4, page.kept.cols,
                                                page.kept.rows, Stride(page.kept)));
    } else if (call == 1) {
      result = fennix.InterfaceGetAllAnchors(reply);
    } else if (call == 2) {
      state.PauseTiming();
      cv::Mat copy = page.kept.clone();
      state.ResumeTiming();
      result =
          fennix.InterfaceDenoise(copy.data, Size(copy), 4, copy.cols, copy.rows, Stride(copy), 12);
    } else if (call == 8) {
      std::wstring text;
      result = fennix.InterfaceOCR(0, 0, 1729, 1729, text);
    } else {
      const char *const names[] = {"black", "row", "col", "special", "grid"};
      result = fennix::AreaCall(fennix, names[call - 3], whole, reply);
    }
    benchmark::DoNotOptimize(reply);
  }
  state.counters["result"] = result;
  cv::setNumThreads(threads);
}
BENCHMARK(BM_FennixAtTheLimit)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 3})
    ->Args({1, 4})
    ->Args({1, 5})
    ->Args({1, 6})
    ->Args({1, 7})
    ->Args({2, 8})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

} // namespace
