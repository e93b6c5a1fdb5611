// The template editor's analysis of one generated A4 page at 200 dpi: the grey PNG, the
// analysis image, the page's anchors, every choice block and the number grid (the title's text
// read aside), and the denoise of the page.
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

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
  cv::setNumThreads(0); // one core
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
  cv::setNumThreads(0);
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

} // namespace
